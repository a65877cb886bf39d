// SPDX-License-Identifier: MIT
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "device/same_device.h"

namespace serial {
namespace {

bool Exists(const std::string& path, bool* regular) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *regular = S_ISREG(st.st_mode);
    return true;
}

// The full path a file not made yet will have: its folder's real path and its name, after the
// links that point to it (a link whose file is not made yet). Empty when the folder is missing.
std::string FullPathToBe(std::string path) {
    char target[PATH_MAX];
    for (int hops = 0; hops < 40; ++hops) {  // as many as the system follows
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        std::string to(target, static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (to.front() != '/' && slash != std::string::npos) to = path.substr(0, slash + 1) + to;
        path = to;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr || name.empty()) {
        std::free(real);
        return "";
    }
    std::string full = real;
    std::free(real);
    return full + (full.back() == '/' ? "" : "/") + name;
}

}  // namespace

bool SameDevice(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    // Two device nodes with the same numbers reach the same device, whatever their inodes.
    const bool devices = (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) ||
                         (S_ISBLK(first.st_mode) && S_ISBLK(second.st_mode));
    if (devices && first.st_rdev == second.st_rdev) return true;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool SameFile(const std::string& a, const std::string& b) {
    bool regular = false;
    bool other_regular = false;
    const bool first = Exists(a, &regular);
    if (first != Exists(b, &other_regular)) return false;
    if (first) return regular && other_regular && SameDevice(a, b);
    const std::string full = FullPathToBe(a);
    return !full.empty() && full == FullPathToBe(b);
}

}  // namespace serial
