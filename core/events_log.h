// SPDX-License-Identifier: MIT
// The events file: one CSV row per event of a run (an alarm raised, cleared, acknowledged, a
// channel switched off, the device silent and back, and Setup, Start, Stop and each change of the
// port's state), so one file tells the story of a run. Written as the readings log is: a writer
// thread of its own, so nobody waits for the file; a full disk is told once; never a half row.
// Any thread may write.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/reading_consumer.h"
#include "core/row_writer.h"

namespace core {

struct EventRow {
    std::chrono::system_clock::time_point wall{};
    int channel = 0;       // 1..12; 0: the device or the run as a whole (left empty)
    std::string quantity;  // "current", "voltage", "power"; empty for the others
    // "warning", "fail", "clear", "acknowledged", "switched off", "device silent",
    // "device back", "setup", "start", "stop", "port", "log" (a new day's readings log refused)
    std::string state;
    std::optional<double> value;  // the value judged, in the quantity's unit
    std::optional<double> low;    // the band crossed
    std::optional<double> high;
    std::string text;  // the operator's line, e.g. "channel 3 current 0 mA below 300 mA: fail"
};

// The row of a judge's event, with the band it was judged against: a fail's fail band, a
// warning's warning band, and for a clear or an acknowledgement that of the alarm it ends. A fail
// stays "fail" when the channel is to be switched off: the switch-off is a row of its own. The
// clear of a channel no longer driven has no value. The device's: the seconds without a reply as
// the value, the silence time as the high.
EventRow EventRowOf(const AlarmEvent& event, const LimitsConfig& config);
// A row of the run's own: Setup, Start, Stop, a change of the port's state, a day's log refused.
EventRow RunEventRow(std::chrono::system_clock::time_point wall, std::string state,
                     std::string text);

// Whoever else takes the events as they are written (the publisher). TakeEvent is called on the
// thread that writes the row and must return at once: queue, never wait.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void TakeEvent(const EventRow& row) = 0;
};

class EventsLog {
public:
    static constexpr std::size_t kQueueRows = 1024;
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    // Opens `path` for appending (creating it, with the header row when new or empty). nullptr
    // when it cannot be opened; `error` then says which file and why.
    static std::unique_ptr<EventsLog> Open(const std::string& path, std::string* error);
    ~EventsLog();
    EventsLog(const EventsLog&) = delete;
    EventsLog& operator=(const EventsLog&) = delete;

    // Queues the row; never waits for the file. False once writing has stopped.
    bool Write(const EventRow& row);
    // What the owner has not been told yet, oldest first, as ReadingsLog::TakeReport says it
    // ("writing the events file 'F' failed: ...").
    std::optional<Report> TakeReport();
    // Waits kCloseWait at most for the queued rows, then lets go; what is left to tell.
    std::vector<Report> Finish();

    // "time,channel,quantity,state,value,low,high,text" and its newline.
    static std::string Header();
    // The time as the readings log writes it; numbers with a decimal point, empty when absent;
    // a field quoted (its quotes doubled) when it holds a comma, a quote or a line break; a
    // newline at the end.
    static std::string Row(const EventRow& row);

private:
    explicit EventsLog(std::unique_ptr<RowWriter> writer);
    std::unique_ptr<RowWriter> writer_;  // the file, its queue and its thread
};

}  // namespace core
