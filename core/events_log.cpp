// SPDX-License-Identifier: MIT
#include "core/events_log.h"

#include <utility>

#include "text/number_text.h"

namespace core {

namespace {

using Entered = AlarmEvent::Entered;
using Side = AlarmEvent::Side;

const char* StateWord(Entered entered) {
    switch (entered) {
        case Entered::kWarning:
            return "warning";
        case Entered::kFail:
            return "fail";  // a switch-off is a row of its own, written by whoever switches
        case Entered::kClear:
            return "clear";
        case Entered::kAcknowledged:
            return "acknowledged";
        case Entered::kDeviceSilent:
            return "device silent";
        case Entered::kDeviceBack:
            return "device back";
    }
    return "";
}

// Whether `event` crossed `band`: the side it tells is the band's, at the same limit.
bool Crossed(const Band& band, const AlarmEvent& event) {
    switch (event.side) {
        case Side::kLow:
            return band.low == event.limit;
        case Side::kHigh:
            return band.high == event.limit;
        case Side::kNone:
            break;
    }
    return false;
}

// The band a channel's event was judged against. A clear or an acknowledgement carries the
// limit of the alarm it ends; without a warning band, a warning is the fail band's (as the judge
// has it).
const Band& BandOf(const AlarmEvent& event, const Limit& limit) {
    switch (event.entered) {
        case Entered::kFail:
            return limit.fail;
        case Entered::kWarning:
            return limit.warning.Set() ? limit.warning : limit.fail;
        default:
            if (Crossed(limit.warning, event) && !Crossed(limit.fail, event)) return limit.warning;
            return limit.fail;
    }
}

std::string Number(const std::optional<double>& value) {
    return value ? text::FloatToText(*value, ".") : std::string();
}

// A field as CSV has it: quoted, its quotes doubled, when it holds a separator, a quote or a
// line break.
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + '"';
}

}  // namespace

EventRow EventRowOf(const AlarmEvent& event, const LimitsConfig& config) {
    EventRow row;
    row.wall = event.wall;
    row.channel = event.channel;
    row.state = StateWord(event.entered);
    row.text = AlarmText(event);
    if (event.channel == 0) {
        // The device: how long it has been silent, against the time it may be.
        if (event.entered != Entered::kAcknowledged) row.value = event.value;
        if (config.silence) row.high = std::chrono::duration<double>(*config.silence).count();
        return row;
    }
    row.quantity = NameOf(event.quantity);
    if (!event.undriven) row.value = event.value;
    const Band& band = BandOf(event, config.Of(event.channel, event.quantity));
    row.low = band.low;
    row.high = band.high;
    return row;
}

EventRow RunEventRow(std::chrono::system_clock::time_point wall, std::string state,
                     std::string text) {
    EventRow row;
    row.wall = wall;
    row.state = std::move(state);
    row.text = std::move(text);
    return row;
}

EventsLog::EventsLog(std::unique_ptr<RowWriter> writer) : writer_(std::move(writer)) {}

std::unique_ptr<EventsLog> EventsLog::Open(const std::string& path, std::string* error) {
    auto writer =
        RowWriter::Open(path, {"the events file", Header(), kQueueRows, kCloseWait}, error);
    if (!writer) return nullptr;
    return std::unique_ptr<EventsLog>(new EventsLog(std::move(writer)));
}

EventsLog::~EventsLog() { writer_->Close(); }

bool EventsLog::Write(const EventRow& row) { return writer_->Write(Row(row)); }

std::optional<Report> EventsLog::TakeReport() { return writer_->TakeReport(); }

std::vector<Report> EventsLog::Finish() {
    writer_->Close();
    std::vector<Report> unsaid;
    while (std::optional<Report> report = TakeReport()) unsaid.push_back(std::move(*report));
    return unsaid;
}

std::string EventsLog::Header() { return "time,channel,quantity,state,value,low,high,text\n"; }

std::string EventsLog::Row(const EventRow& row) {
    return RowTime(row.wall) + ',' + (row.channel != 0 ? std::to_string(row.channel) : "") + ',' +
           Field(row.quantity) + ',' + Field(row.state) + ',' + Number(row.value) + ',' +
           Number(row.low) + ',' + Number(row.high) + ',' + Field(row.text) + '\n';
}

}  // namespace core
