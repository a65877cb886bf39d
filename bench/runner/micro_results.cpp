// SPDX-License-Identifier: MIT
#include "bench/runner/micro_results.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

#include "bench/runner/table.h"
#include "tests/support/process.h"

namespace bench {
namespace {

// Google Benchmark writes NaN for the spread of a counter that never varies; JSON has no NaN.
void replace_nan(std::string& json) {
    for (const std::string bad : {"-nan", "-NaN", "NaN", "nan"}) {
        // The colon and space tie the match to a value that follows its key, so a benchmark with
        // "nan" in its name keeps it. The search resumes where it last replaced, and "null" cannot
        // match again.
        for (auto at = json.find(": " + bad); at != std::string::npos;
             at = json.find(": " + bad, at)) {
            json.replace(at + 2, bad.size(), "null");
        }
    }
}

// Takes one aggregate entry of the output. The median, p95 and max of a benchmark come as separate
// entries and meet in one Summary under their common run name, in whatever order they arrive;
// other aggregates set no time.
void add(Micro& m, const QJsonObject& b, std::size_t repetitions) {
    std::string name = b.value("run_name").toString().toStdString();
    // The poll counts the whole process's CPU, the device thread's included; the name says so.
    if (const auto at = name.find("/process_time"); at != std::string::npos) name.erase(at);
    const std::string aggregate = b.value("aggregate_name").toString().toStdString();
    const QString unit = b.value("time_unit").toString();
    // Times are kept in nanoseconds: 2.5 us becomes 2500. A unit other than "us" or "ms" is taken
    // as nanoseconds.
    const double scale = unit == "us" ? 1e3 : unit == "ms" ? 1e6 : 1.0;
    // CPU time, not wall time: on a shared machine wall time mostly measures the neighbours.
    const double cpu = b.value("cpu_time").toDouble() * scale;
    Summary& sum = m.ns[name];
    sum.n = repetitions;
    if (aggregate == "median") {
        sum.median = cpu;
        if (b.contains("repaints")) m.repaints[name] = b.value("repaints").toDouble();
        if (b.contains("events")) m.events[name] = b.value("events").toDouble();
    } else if (aggregate == "p95") {
        sum.p95 = cpu;
    } else if (aggregate == "max") {
        sum.max = cpu;
        // Taken from the max, unlike the other counters, so that one repetition that allocates is
        // not hidden by the rest. Without the counter no entry is made, which limits_rows shows as
        // not counted.
        if (b.contains("allocations")) m.allocations[name] = b.value("allocations").toDouble();
    }
}

}  // namespace

std::optional<Micro> run_micro(const Settings& s, const Programs& programs,
                               const std::string& program) {
    if (!programs.has(program)) return std::nullopt;
    test_support::Process child(
        programs.launch(program,
                        {"--benchmark_format=json",
                         "--benchmark_repetitions=" + std::to_string(s.micro_repetitions),
                         "--benchmark_min_time=" + fixed(s.micro_min_time_s, 3),
                         "--benchmark_report_aggregates_only=true"},
                        window_env("")));
    std::string json;
    while (const auto l = child.line(std::chrono::minutes(5))) json += *l + "\n";
    if (child.wait() != 0) return std::nullopt;
    // Has to come before parsing: Qt rejects a document with a bare nan in it, and the loop below
    // would then find no benchmarks.
    replace_nan(json);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    Micro m;
    for (const auto& item : doc.object().value("benchmarks").toArray()) {
        // The count comes from the settings, as the output holds aggregates and not the single
        // repetitions.
        add(m, item.toObject(), static_cast<std::size_t>(s.micro_repetitions));
    }
    return m;
}

}  // namespace bench
