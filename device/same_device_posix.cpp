// SPDX-License-Identifier: MIT
#include <sys/stat.h>

#include "device/same_device.h"

namespace serial {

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

}  // namespace serial
