// SPDX-License-Identifier: MIT
// An X display of a test's own: Xvfb on a free display number, with no window manager, gone
// with the object.
#pragma once

#include <string>

#include "tests/support/process.h"

namespace test_support {

class VirtualDisplay {
public:
    // 1600x1200 at 24 bits, room for the panel at 150 %; throws when Xvfb does not start.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    Process xvfb_;
    std::string name_;
};

}  // namespace test_support
