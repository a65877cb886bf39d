// SPDX-License-Identifier: MIT
// A pipe for a program's standard stream whose reader stalls: filled by the test before the
// writer is given it, so the first line written finds no room, and nothing more goes in until the
// test reads. Its write end stays blocking, as a shell's pipe is.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

class StalledPipe {
public:
    StalledPipe();
    ~StalledPipe();
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;

    int write_end() const { return write_end_; }
    // The test's own write end closed: a child given it holds the only one.
    void close_write_end();
    // Reads, after the filling, until what came holds `ending`; what came then, or "" when
    // nothing more came within 30 s.
    std::string read_until(const std::string& ending);

private:
    int read_end_ = -1;
    int write_end_ = -1;
    std::size_t filled_ = 0;  // still to be read back
};

}  // namespace test_support
