// SPDX-License-Identifier: MIT
// Keeping the computer awake on Linux: systemd-logind's inhibitor lock, asked for over the system
// bus. The lock is a file descriptor; it holds while we keep it open, and goes with the process
// whatever way the process ends.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "run/interrupts.h"

namespace run {

namespace {

// Long enough for a busy logind, short enough that a run never waits on a bus that is stuck.
constexpr std::chrono::microseconds kDeadline = std::chrono::seconds(2);

std::string why(int r) { return std::strerror(-r); }

// The call and its answer, on the bus's own loop: sd-bus's blocking call would wait out its
// 90-second handshake on a bus that accepts the connection and then says nothing.
struct Call {
    bool answered = false;
    int lock = -1;
    std::string refused;

    static int on_reply(sd_bus_message* reply, void* self, sd_bus_error* /*unused*/) {
        static_cast<Call*>(self)->take(reply);
        return 0;
    }

    void take(sd_bus_message* reply) {
        answered = true;
        if (sd_bus_message_is_method_error(reply, nullptr) != 0) {
            const sd_bus_error* error = sd_bus_message_get_error(reply);
            refused = error != nullptr && error->message != nullptr ? error->message
                                                                    : "refused by logind";
            return;
        }
        int fd = -1;
        const int r = sd_bus_message_read(reply, "h", &fd);
        if (r < 0) {
            refused = "logind's answer has no lock in it (" + why(r) + ")";
            return;
        }
        // The descriptor belongs to the message, which goes when we return.
        lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (lock < 0) {
            refused = std::strerror(errno);
        }
    }
};

// The lock's descriptor, or the cause there is none.
Call inhibit() {
    Call call;
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        call.refused = "no system bus (" + why(r) + ")";
        return call;
    }
    sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(kDeadline.count()));
    r = sd_bus_call_method_async(bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "Inhibit", Call::on_reply, &call,
                                 "ssss", "sleep:idle", "ledpanel-run", "a run is in progress",
                                 "block");
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (r >= 0 && !call.answered) {
        r = sd_bus_process(bus, nullptr);
        if (r != 0) {
            continue;  // more to do at once, or an error
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r = -ETIMEDOUT;
            break;
        }
        r = sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
    }
    if (!call.answered) {
        call.refused = "the system bus did not answer (" + why(r < 0 ? r : -ETIMEDOUT) + ")";
    }
    sd_bus_close_unref(bus);  // no flush: that would wait on a silent bus again
    return call;
}

}  // namespace

struct KeepAwake::Impl {
    int lock = -1;
};

KeepAwake::KeepAwake(const std::function<void(const std::string&)>& say)
    : impl_(std::make_unique<Impl>()) {
    Call call = inhibit();
    impl_->lock = call.lock;
    if (impl_->lock < 0 && say) {
        say("cannot keep the computer from sleeping: " + call.refused);
    }
}

KeepAwake::~KeepAwake() {
    if (impl_->lock >= 0) {
        ::close(impl_->lock);
    }
}

bool KeepAwake::Held() const { return impl_->lock >= 0; }

}  // namespace run
