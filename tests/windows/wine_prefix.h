// SPDX-License-Identifier: MIT
// A private Wine prefix for one test, whose COM ports the test leads wherever it likes.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace windows_test {

class WinePrefix {
public:
    // Made in a second from the prefix the Windows build's tests run in (LEDPANEL_WINE_TEMPLATE):
    // the registry is copied, drive C: is shared, since the programs under test write nothing
    // there. Wine's server for it starts with the first program.
    WinePrefix();
    ~WinePrefix();  // stops the prefix's Wine server and whatever still runs in it
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // COM<n> of the prefix leads to `device` from now on (a terminal, or anything else); "" takes
    // the port away.
    void link_com(int n, const std::string& device);

    // A Windows program and its arguments, to be started in this prefix.
    test_support::Launch launch(const std::vector<std::string>& program_and_args) const;

    const std::string& path() const { return prefix_; }

private:
    test_support::TempDir dir_;
    std::string prefix_;
};

// A variable the Windows build's CTest gives the Linux side; the test fails without it.
std::string required_env(const char* name);

}  // namespace windows_test
