// SPDX-License-Identifier: MIT
#include "tests/support/virtual_display.h"

#include <chrono>
#include <stdexcept>

namespace test_support {
namespace {

// Xvfb picks a free display itself and tells its number on its standard output.
Launch XvfbLaunch() {
    return Launch(
        {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"});
}

}  // namespace

VirtualDisplay::VirtualDisplay() : xvfb_(XvfbLaunch()) {
    const auto number = xvfb_.line(std::chrono::seconds(20));
    if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + *number;
}

VirtualDisplay::~VirtualDisplay() { xvfb_.stop(SIGTERM); }

}  // namespace test_support
