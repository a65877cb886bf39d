// SPDX-License-Identifier: MIT
// The device's own thread: it owns the LED_Driver and makes its exchanges one at a time, in the
// order they were asked for, so the GUI thread never sleeps through a reply window. Answers come
// back as queued calls on the thread that owns this object.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "device/Led_driver.h"
#include "device/serial_port.h"
#include "core/readings_log.h"

class DeviceThread : public QObject {
    Q_OBJECT

public:
    // Opens the port through `line` (the LED_Driver sets 9600 8N1) and starts the thread. With a
    // `log`, every accepted status reply is written to it from the device thread.
    DeviceThread(std::uint16_t port, serial::Library& line, std::unique_ptr<ReadingsLog> log = nullptr,
                 QObject* parent = nullptr);
    // Close(): a thread still running is joined before the port closes.
    ~DeviceThread() override;
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // Queues one command frame; `done`, when given, hears whether the device acknowledged it.
    void Command(std::uint8_t code, std::int16_t value, std::function<void(bool)> done = {});

    // Queues a status request, unless one is already queued or on the line: a device slower
    // than the poll period gets one request at a time, not a pile of them. `accepted` hears
    // the readings of an accepted reply; a failed request is not reported.
    void ReadStatus(std::function<void(const Readings&)> accepted);

    // Drops what is queued and any answer not yet delivered, lets an exchange already on the
    // line finish (one reply window at most), stops the thread and closes the port. Requests
    // made afterwards are ignored.
    void Close();

    // Something is queued, on the line, or answered but not yet delivered.
    bool Busy() const;

signals:
    // Writing the readings log failed (`reason` names the file and the cause); logging has
    // stopped, polling goes on.
    void LogFailed(const QString& reason);

private:
    // What the GUI thread runs once an exchange is over; empty when nobody asked to hear.
    using Answer = std::function<void()>;
    using Exchange = std::function<Answer(LED_Driver&)>;

    void Queue(Exchange exchange);
    void Run();
    // Runs one delivered answer. Invoked by name, so the hand-over between the threads is made
    // entirely under mutex_ (the queued call itself carries no data).
    Q_INVOKABLE void Deliver();

    std::unique_ptr<LED_Driver> driver_;  // only the device thread uses it while that runs
    std::unique_ptr<ReadingsLog> log_;    // likewise; gone once a write has failed

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Exchange> exchanges_;  // waiting for the line, oldest first
    std::deque<Answer> answers_;     // waiting for the GUI thread, oldest first
    bool on_line_ = false;           // an exchange is being made
    bool status_pending_ = false;    // a status request is queued or on the line
    bool closing_ = false;

    std::thread thread_;
};
