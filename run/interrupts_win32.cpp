// SPDX-License-Identifier: MIT
// The ways out and keeping awake on Windows. The console's control events come to a handler on a
// thread the system starts for each, so the handler may take locks and wake the run itself. A
// closing console, a log-off and a shut-down end the process when the handler returns (or after
// about five seconds): the handler waits there for the run to send Stop and write its report.
#include <windows.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "core/log_file.h"
#include "run/interrupts.h"

namespace run {

namespace {

// Windows ends a closing console's process five seconds after the event whatever the handler
// does; this leaves it time to return first.
constexpr DWORD kCloseWaitMs = 4500;

// Shared with the handler, which the system may call on its thread at any time: the live
// Interrupts' wake and what was asked, under the lock. One Interrupts at a time, as the handler
// is the process's.
struct Shared {
    std::mutex mutex;
    bool live = false;
    std::function<void()> wake;
    std::string asked;
    // Set when the run is done with its way out, or when the Interrupts goes; never closed,
    // since a handler may still wait on it as the Interrupts goes.
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

Shared& shared() {
    static Shared* const s = new Shared;  // outlives the handler's threads at exit
    return *s;
}

// Records the first way out and wakes the run; later ones are let go, so a second Ctrl-C never
// cuts the run's Stop short. False when no Interrupts lives.
bool ask(const char* way) {
    Shared& s = shared();
    std::function<void()> wake;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.live) {
            return false;
        }
        if (!s.asked.empty()) {
            return true;
        }
        s.asked = way;
        wake = s.wake;
    }
    if (wake) {
        try {
            wake();
        } catch (...) {
            // The run learns of it through Asked() all the same.
        }
    }
    return true;
}

BOOL WINAPI on_control(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            return ask("Ctrl-C") ? TRUE : FALSE;
        case CTRL_BREAK_EVENT:
            return ask("Ctrl-Break") ? TRUE : FALSE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            const char* way = type == CTRL_CLOSE_EVENT    ? "the console window was closed"
                              : type == CTRL_LOGOFF_EVENT ? "the user logged off"
                                                          : "Windows is shutting down";
            if (!ask(way)) {
                return FALSE;
            }
            WaitForSingleObject(shared().finished, kCloseWaitMs);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

struct Interrupts::Impl {};

Interrupts::Interrupts(std::function<void()> wake) : impl_(std::make_unique<Impl>()) {
    Shared& s = shared();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (s.live) {
            throw std::logic_error("only one run::Interrupts may live at a time");
        }
        s.live = true;
        s.wake = std::move(wake);
        s.asked.clear();
        ResetEvent(s.finished);
    }
    SetConsoleCtrlHandler(on_control, TRUE);
}

Interrupts::~Interrupts() {
    SetConsoleCtrlHandler(on_control, FALSE);
    Shared& s = shared();
    std::function<void()> wake;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.live = false;
        wake.swap(s.wake);  // destroyed outside the lock
    }
    SetEvent(s.finished);
}

std::string Interrupts::Asked() const {
    Shared& s = shared();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.asked;
}

void Interrupts::Finished() { SetEvent(shared().finished); }

struct KeepAwake::Impl {
    bool held = false;
};

KeepAwake::KeepAwake(const std::function<void(const std::string&)>& say)
    : impl_(std::make_unique<Impl>()) {
    impl_->held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    if (!impl_->held && say) {
        say("cannot keep the computer from sleeping: " + core::SystemMessage(GetLastError()));
    }
}

KeepAwake::~KeepAwake() {
    if (impl_->held) {
        SetThreadExecutionState(ES_CONTINUOUS);
    }
}

bool KeepAwake::Held() const { return impl_->held; }

}  // namespace run
