// SPDX-License-Identifier: MIT
#include "tests/windows/wine_prefix.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#ifndef LEDPANEL_WINE_RUN
#error "LEDPANEL_WINE_RUN must name scripts/wine-run"
#endif

namespace windows_test {

namespace fs = std::filesystem;

std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so a caller never receives an empty string.
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run these tests with "
                                 "ctest --test-dir build-windows -L windows (make test-windows)");
    }
    return value;
}

// prefix_ is built from dir_, which works because the header declares dir_ first.
WinePrefix::WinePrefix() : dir_("wine"), prefix_((dir_ / "prefix").string()) {
    const fs::path made = required_env("LEDPANEL_WINE_TEMPLATE");
    const fs::path prefix = prefix_;
    // Makes the prefix directory too, which has to exist before the files are copied into it.
    fs::create_directories(prefix / "dosdevices");
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
        fs::copy_file(made / file, prefix / file);
    }
    // c: is a link, so a write to drive C: would land in the template that the other tests use.
    fs::create_directory_symlink(made / "drive_c", prefix / "dosdevices" / "c:");
    // An absolute Linux path is reached by putting "Z:" in front of it.
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
}

WinePrefix::~WinePrefix() {
    // WINEPREFIX picks which server -k ends. This runs before dir_ is destroyed, so the prefix's
    // directory is still there.
    test_support::run(
        test_support::Launch({"/usr/bin/wineserver", "-k"}, {{"WINEPREFIX", prefix_}}));
}

void WinePrefix::link_com(int n, const std::string& device) {
    const fs::path link = fs::path(prefix_) / "dosdevices" / ("com" + std::to_string(n));
    // Removes the link itself, not the device it leads to, and does nothing when there is none.
    // create_symlink would throw on a name already taken.
    fs::remove(link);
    if (!device.empty()) {
        fs::create_symlink(device, link);
    }
}

test_support::Launch WinePrefix::launch(const std::vector<std::string>& program_and_args) const {
    std::vector<std::string> argv{LEDPANEL_WINE_RUN, "--prefix", prefix_};
    argv.insert(argv.end(), program_and_args.begin(), program_and_args.end());
    return test_support::Launch(std::move(argv));
}

}  // namespace windows_test
