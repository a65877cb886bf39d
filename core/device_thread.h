// SPDX-License-Identifier: MIT
// The device's own thread: it owns the LED_Driver and makes its exchanges one at a time, in the
// order they were asked for, so the window's thread never sleeps through a reply window. Answers
// wait here, typed, until the window's thread takes them; the window is told that one is waiting
// through a hook it supplies (a queued call, a posted message), which carries no data. Each
// accepted reply becomes one Reading here, which the fan-out hands to the consumers that take
// readings on this thread (the readings log) before the answer waits for the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/fan_out.h"
#include "core/reading.h"
#include "device/Led_driver.h"
#include "device/readings.h"
#include "device/serial_port.h"

namespace core {

// What an exchange came to, for the one who asked.
struct Answer {
    // kMark: no exchange, only a place in the order of exchanges (DeviceThread::Mark).
    enum class Kind { kCommand, kStatus, kMark };
    Kind kind = Kind::kCommand;
    std::uint8_t code = 0;           // the command's code
    bool acknowledged = false;       // a command: the device acknowledged it
    std::optional<Reading> reading;  // a status request: the accepted reply; none when it failed
    std::chrono::steady_clock::time_point when{};  // when the exchange ended
    // The same instant on the system clock; a reading carries both.
    std::chrono::system_clock::time_point wall{};
    std::string port_problem;  // why the port is not open, when it is not
    // The port was reopened after a hang-up since the last answer: the device may have restarted.
    bool port_back = false;
    std::vector<Report> reports;  // what the consumers on the device thread have to tell
};

// The gap a failed poll or a Stop's mark leaves in the readings, at the answer's time.
Gap GapOf(const Answer& answer);

class DeviceThread {
public:
    // Called on the device thread whenever an answer starts waiting.
    using Wake = std::function<void()>;

    // Opens the port through `library` (the LED_Driver sets 9600 8N1) and starts the thread. Every
    // reading and gap goes to `readers` from the device thread; it must outlive this.
    DeviceThread(std::uint16_t port, serial::Library& library, FanOut& readers, Wake wake);
    // Close(): a thread still running is joined before the port closes.
    ~DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // Queues one command frame; with `answer`, its acknowledgement comes back as an Answer.
    void Command(std::uint8_t code, std::int16_t value, bool answer = false);

    // Queues a status request, unless one is already queued or on the line: a device slower
    // than the poll period gets one request at a time, not a pile of them. Its Answer always
    // comes back, accepted or failed.
    void ReadStatus();

    // Queues a mark: its Answer (Kind::kMark) comes back after the answers of everything queued
    // before it and before those of anything queued after it, and touches no line. Its times
    // are taken when the exchanges before it have ended.
    void Mark();

    // The oldest answer waiting, if any; on the window's thread.
    std::optional<Answer> Take();

    // Drops what is queued and any answer not yet taken, lets an exchange already on the line
    // finish (one reply window at most), stops the thread, closes the port and finishes the
    // consumers on the device thread (the log). Requests made afterwards are ignored. Returns
    // what those had still to tell, oldest first (rows the log lost since its last report, those
    // still queued when it stopped waiting for them among them): by then nobody else will ask.
    // Empty on a second call.
    std::vector<Report> Close();

    // Something is queued, on the line, or answered but not yet taken.
    bool Busy() const;

private:
    struct Request {
        bool status = false;
        bool mark = false;
        std::uint8_t code = 0;
        std::int16_t value = 0;
        bool answer = false;
    };

    void Run();
    std::optional<Answer> Exchange(const Request& request);
    // After an exchange: whether the port came back from a hang-up during it.
    void NotePortState();
    // Both clocks, read once: the instant every consumer of the answer shows.
    static void Stamp(Answer& answer);

    std::unique_ptr<LED_Driver> driver_;  // only the device thread uses it while that runs
    // The device thread's own: the port was hung up after the last exchange; it came back since
    // the last answer.
    bool hung_up_ = false;
    bool port_back_ = false;
    FanOut& readers_;
    const Wake wake_;

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Request> requests_;  // waiting for the line, oldest first
    std::deque<Answer> answers_;    // waiting for the window's thread, oldest first
    bool on_line_ = false;          // an exchange is being made
    bool status_pending_ = false;   // a status request is queued or on the line
    bool closing_ = false;

    std::thread thread_;
};

}  // namespace core
