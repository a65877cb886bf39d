// SPDX-License-Identifier: MIT
#include "core/readings_log.h"

#include <utility>

#include "text/number_text.h"

// Formats each reading as a CSV row and hands it to a RowWriter, which owns the file, queue and
// thread; reports and errors come back from it unchanged. Header and Row build their columns
// separately, so a change of order in one must be made in the other.
ReadingsLog::ReadingsLog(std::unique_ptr<core::RowWriter> writer) : writer_(std::move(writer)) {}

std::unique_ptr<ReadingsLog> ReadingsLog::Open(const std::string& path, std::string* error) {
    auto writer =
        core::RowWriter::Open(path, {"the readings log", Header(), kQueueRows, kCloseWait}, error);
    if (!writer) return nullptr;
    return std::unique_ptr<ReadingsLog>(new ReadingsLog(std::move(writer)));
}

ReadingsLog::~ReadingsLog() { Close(); }

// True also for a row dropped because the queue was full; that loss shows only in TakeReport.
bool ReadingsLog::Write(const core::Reading& reading) { return writer_->Write(Row(reading)); }

std::optional<core::Report> ReadingsLog::TakeReport() { return writer_->TakeReport(); }

std::string ReadingsLog::Error() const { return writer_->Error(); }

void ReadingsLog::Close() { writer_->Close(); }

std::vector<core::Report> ReadingsLog::Finish() {
    // Closing first lets the last rows' failure or loss count be queued before the loop drains the
    // reports.
    Close();
    std::vector<core::Report> unsaid;
    while (std::optional<core::Report> report = TakeReport()) unsaid.push_back(std::move(*report));
    return unsaid;
}

std::string ReadingsLog::Header() {
    std::string header = "time";
    for (int n = 1; n <= 12; ++n) {
        const std::string ch = std::to_string(n);
        header += ",current" + ch + "_mA,voltage" + ch + "_V,power" + ch + "_mW";
    }
    return header + "\n";
}

std::string ReadingsLog::Row(const core::Reading& reading) {
    using core::Quantity;
    std::string row = core::RowTime(reading.wall);
    for (int i = 0; i < core::kChannels; ++i) {
        for (const Quantity q : {Quantity::kCurrent, Quantity::kVoltage, Quantity::kPower}) {
            // Columns go channel by channel but series go by quantity: the first channel reads
            // series 0, 12 and 24.
            const int series = core::SeriesOf(q, i);
            row += ',';
            // Nothing measured: an empty field, not a number that was never sent.
            if (reading.Arrived(series)) {
                row += text::FloatToText(reading.values[static_cast<std::size_t>(series)], ".");
            }
        }
    }
    return row + "\n";
}
