// SPDX-License-Identifier: MIT
#include "sim/terminal_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace sim {
namespace {

// Makes, replaces and removes the symbolic link to the terminal. make_link() looks at what stands
// under the name, then creates a link, hands over to replace_link() or refuses; remove_link()
// first checks the target.
bool is_symlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string what_is(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    return "a special file";
}

std::optional<std::string> replace_link(const std::string& target, const std::string& link) {
    // The temporary name is in the link's own directory because rename() is atomic only within one
    // file system.
    const std::string temp = link + ".tmp-" + std::to_string(::getpid());
    if (is_symlink(temp)) {
        ::unlink(temp.c_str());  // left by a simulator of the same pid that was killed here
    }
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        return std::string("cannot make a temporary link beside it: ") + std::strerror(errno);
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        // Saved first, since unlink() may overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        return std::strerror(error);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> make_link(const std::string& target, const std::string& link) {
    struct stat st {};
    // lstat() looks at the link itself, so a dangling one still counts as present and can be
    // replaced.
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            return what_is(st.st_mode) +
                   " is there; --link takes only a free name or a symbolic link";
        }
        return replace_link(target, link);
    }
    if (errno != ENOENT) {
        return std::strerror(errno);
    }
    // symlink() never overwrites: whatever appears there meanwhile is refused, not replaced.
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

void remove_link(const std::string& target, const std::string& link) {
    if (link.empty()) {
        return;
    }
    char buf[PATH_MAX];
    const auto n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    // readlink() adds no terminating null, so the length must come from n.
    if (n >= 0 && std::string_view(buf, static_cast<std::size_t>(n)) == target) {
        ::unlink(link.c_str());
    }
}

}  // namespace sim
