// SPDX-License-Identifier: MIT
// What a run needs from the system around it, in each system's terms: the ways out a user or the
// system asks for while it goes on, and keeping the computer awake. Plain C++; the POSIX and the
// Win32 halves live in their own files.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace run {

// Ctrl-C, SIGTERM and SIGHUP; on Windows Ctrl-C, Ctrl-Break, a closed console window, log-off
// and shut-down. Each only asks the run to end: the run sends Stop and writes its report, then
// ends. While one lives, a closed pipe on standard output or error is a failed write, never the
// end of the process (the channels would be left on).
class Interrupts {
public:
    // Catches them from now on; `wake` is called (on a thread of its own, never inside a signal
    // handler) when the first arrives.
    explicit Interrupts(std::function<void()> wake);
    // Puts the system's own handling back.
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // The first way out asked for, as the operator would name it ("SIGTERM", "Ctrl-C", "the
    // console window was closed"); empty while none.
    std::string Asked() const;
    // The run has sent Stop and written its report: a console being closed may let the process
    // go now (Windows gives a closing console a few seconds, and ends the process when the
    // handler returns).
    void Finished();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps the computer from sleeping (and the display's idle from suspending it) while it lives:
// systemd-logind's inhibitor on Linux where there is one, SetThreadExecutionState on Windows (on
// the thread that made it, which must outlive it).
class KeepAwake {
public:
    // `say` gets one line when the computer cannot be kept awake (no logind, refused).
    explicit KeepAwake(const std::function<void(const std::string&)>& say);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    bool Held() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace run
