// SPDX-License-Identifier: MIT
// The far end of the line in the test's own process: a pseudo-terminal master, reached by the
// program under test through a link that can be pointed at a new terminal, like a re-plugged
// adapter under the same name.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pty_test {

using Bytes = std::vector<std::uint8_t>;

class PtyPeer {
public:
    // Plugged in at once, unless `plugged` is false: then nothing is at `link` until plug().
    explicit PtyPeer(std::filesystem::path link, bool plugged = true);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // A new terminal appears under the link.
    void plug();
    // The terminal hangs up and its name goes with it, as a pulled adapter's does; a link left
    // behind could lead to a terminal some other program opens next.
    void unplug();

    // One 5-byte request, waiting up to `timeout` for it; shorter (or empty) if it did not come.
    // The default is generous, for a busy machine; a test that expects nothing names its own.
    Bytes request(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads one request, then answers with `reply` (nothing when it is empty).
    Bytes serve(const Bytes& reply);
    // Puts `bytes` on the line; throws if the terminal does not take them all.
    void send(const Bytes& bytes);

    // The terminal side's settings, as the master reports them.
    termios line() const;
    // Stops (or restarts) the terminal's output, as flow control from a device would: the
    // program's writes then find no room. Hold it before the program opens the terminal, which
    // may keep others out from then on.
    void hold_output(bool held);

    const std::string& slave_path() const { return slave_path_; }

private:
    std::filesystem::path link_;
    int master_ = -1;
    int holder_ = -1;  // the terminal side, open while its output is held
    std::string slave_path_;
};

}  // namespace pty_test
