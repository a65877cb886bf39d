// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#endif

namespace test_support {

#ifdef _WIN32
// No mkdtemp: a name made from the process, the time and a count, until one is free.
TempDir::TempDir(const std::string& name) {
    // Shared by all TempDir objects of the process, so two made within the same tick, even by two
    // threads, get different names.
    static std::atomic<unsigned> count{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(GetTickCount()) + "-" + std::to_string(count++);
        const std::filesystem::path path = base / ("ledpanel-" + name + "-" + suffix);
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            path_ = path;
            return;
        }
        // Only a name already taken is worth another try; a new name would not cure another error.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a folder for " + name + " under " + base.string());
}
#else
TempDir::TempDir(const std::string& name) {
    std::string pattern = "/tmp/ledpanel-" + name + "-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX, so it needs a writable, null-terminated
    // copy; pattern stays whole for the error message.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buffer.data();
}
#endif

TempDir::~TempDir() {
    // With an error_code, remove_all reports a filesystem error there instead of throwing it out
    // of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
