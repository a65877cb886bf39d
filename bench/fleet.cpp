// SPDX-License-Identifier: MIT
// ledpanel-bench-fleet (make bench-fleet): a lab of rigs on one machine. For each fleet size N,
// N ledpanel-run, each polling all 12 channels of a simulator of its own on a pseudo-terminal and
// publishing to one local mosquitto as rig-1 .. rig-N, one mosquitto_sub subscribed to all of it.
// While they poll, the channels of each simulator go open and come back one after another, so
// every rig writes events (its limits fail each channel as it first goes open). Over a span of
// every rig polling: messages a second the subscriber took, the reply-to-subscriber latency of the
// readings, each rig's CPU and the broker's. Then every run is ended as systemctl stops it
// (SIGTERM) and the events each rig wrote to its events file are compared with those the subscriber
// took (QoS 1).
//
// Environment: BENCH_FLEET="10 25 50" (the sizes), BENCH_FLEET_SPAN=30 (seconds measured per
// size), BENCH_QUICK=1 (sizes 2 and 5, 8 s), BENCH_LOG=FILE for the children's stderr.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/runner/mqtt.h"
#include "bench/runner/programs.h"
#include "bench/runner/stats.h"
#include "bench/runner/unattended.h"
#include "tests/support/clock.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using bench::Summary;

struct Rig {
    std::string name;  // rig-K
    std::unique_ptr<sim_test::SimProcess> sim;
    std::unique_ptr<test_support::Process> run;
    std::string exchanges;  // the exchange clock's file
    std::string events;     // its events file
    long long cpu_from = -1, cpu_to = -1;
    int polls_from = 0, polls_to = 0;
    bool open = false;  // a channel open now
    int next_open = 0;  // the channel to open next, less one
};

struct Fleet {
    int n = 0;
    std::string missing;  // why the figures are missing; "" when they are in
    double span_s = NAN;
    long long messages = 0, readings = 0;  // the subscriber took in the span
    long long bytes = 0;                   // their payloads
    int polls = 0;                         // status replies the simulators sent in the span
    int replies = 0;        // status replies the rigs read in the span (their exchange clocks)
    int short_replies = 0;  // exchanges whose reply came short (5 to 87 bytes) over the whole run
    int events_written = 0, events_received = 0, events_lost = 0, rigs_losing = 0;
    Summary latency;
    int unmatched = 0;
    std::vector<double> rig_cpu_pct;
    double sim_cpu_pct = NAN;  // all simulators together
    double broker_cpu_pct = NAN, subscriber_cpu_pct = NAN;
    int not_130 = 0;  // runs that did not end with 130 after SIGTERM
};

double env_number(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atof(v) : fallback;
}

std::string recipe_text(const std::string& events) {
    return "# The fleet's rig: every channel, ended by the bench.\n"
           "bias = 350\n"
           "channels = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]\n"
           "duration = \"30m\"\n"
           "events = \"" +
           events +
           "\"\n"
           "[all]\n"
           "current_mA = { low = 300, high = 400 }\n";
}

int rows_of(const std::string& file) {
    std::ifstream in(file);
    int n = -1;  // the header
    for (std::string line; std::getline(in, line);) n += !line.empty();
    return std::max(n, 0);
}

// Exchanges the exchange clock wrote to `file` with more than an acknowledgement's 4 bytes and
// less than a status reply's 92 (88 is what counts as one): replies the line cut short.
int short_replies(const std::string& file) {
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        long long request_ns = 0, wall_ns = 0;
        long bytes = 0;
        if (words >> request_ns >> wall_ns >> bytes) n += bytes > 4 && bytes < 88;
    }
    return n;
}

double pct(long long cpu_ns, double wall_s) { return 100.0 * cpu_ns / 1e9 / wall_s; }

Fleet run_fleet(int n, double span_s, const bench::Programs& programs) {
    Fleet f;
    f.n = n;
    test_support::TempDir dir("bench-fleet");
    bench::Mqtt mqtt(programs);
    std::vector<Rig> rigs(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        Rig& r = rigs[static_cast<std::size_t>(k)];
        r.name = "rig-" + std::to_string(k + 1);
        r.sim = std::make_unique<sim_test::SimProcess>(std::vector<std::string>{"--latency", "15"});
        r.exchanges = (dir / (r.name + "-exchanges.txt")).string();
        r.events = (dir / (r.name + "-events.csv")).string();
        const std::string recipe = (dir / (r.name + ".toml")).string();
        std::ofstream(recipe) << recipe_text(r.events);
        auto launch = programs.launch(
            bench::kRunProgram,
            {"--port", r.sim->path(), "--quiet", "--publish", mqtt.url(), "--rig", r.name, recipe},
            bench::with_exchange_clock({}, programs, r.exchanges));
        r.run = std::make_unique<test_support::Process>(launch);
    }
    // Every rig polling before the span starts.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (Rig& r : rigs) {
        while (bench::status_replies(*r.sim) == 0) {
            if (const auto status = r.run->wait_for(0ms)) {
                f.missing = r.name + " ended with status " + std::to_string(*status);
                return f;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                f.missing = r.name + ": no status reply in its simulator's log within 60 s";
                return f;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    std::this_thread::sleep_for(2s);  // past the set-up's events and the first connection

    const auto sims_cpu = [&] {
        long long sum = 0;
        for (const Rig& r : rigs) sum += bench::process_cpu_ns(r.sim->pid());
        return sum;
    };
    const long long from = test_support::monotonic_ns();
    for (Rig& r : rigs) {
        r.cpu_from = bench::process_cpu_ns(r.run->pid());
        r.polls_from = bench::status_replies(*r.sim);
    }
    const long long broker_from = bench::process_cpu_ns(mqtt.broker_pid());
    const long long sub_from = bench::process_cpu_ns(mqtt.subscriber_pid());
    const long long sims_from = sims_cpu();
    // Every other second each rig has a channel go open or come back, the next channel each
    // time: the first fail of each channel is an event, so events come all along.
    const auto span_end = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(span_s * 1000));
    for (int tick = 0; std::chrono::steady_clock::now() < span_end; ++tick) {
        for (int k = tick % 2; k < n; k += 2) {
            Rig& r = rigs[static_cast<std::size_t>(k)];
            r.sim->command(r.open ? "normal" : "open " + std::to_string(r.next_open % 12 + 1));
            r.next_open += r.open ? 0 : 1;
            r.open = !r.open;
        }
        std::this_thread::sleep_until(std::min(span_end, std::chrono::steady_clock::now() + 1s));
    }
    const long long to = test_support::monotonic_ns();
    for (Rig& r : rigs) {
        r.cpu_to = bench::process_cpu_ns(r.run->pid());
        r.polls_to = bench::status_replies(*r.sim);
    }
    const long long broker_to = bench::process_cpu_ns(mqtt.broker_pid());
    const long long sub_to = bench::process_cpu_ns(mqtt.subscriber_pid());
    const long long sims_to = sims_cpu();
    f.span_s = (to - from) / 1e9;

    // Ended as systemctl stops a run; each one sends what it has queued before it goes.
    for (Rig& r : rigs) ::kill(r.run->pid(), SIGTERM);
    for (Rig& r : rigs) f.not_130 += bench::end_run(*r.run) != 130;
    std::this_thread::sleep_for(2s);  // the last events through the broker
    const std::vector<bench::Received> received = mqtt.received();
    mqtt.stop();

    std::vector<double> latency;
    for (Rig& r : rigs) {
        f.rig_cpu_pct.push_back(pct(r.cpu_to - r.cpu_from, f.span_s));
        f.polls += r.polls_to - r.polls_from;
        const std::string topic = "ledpanel/" + r.name + "/";
        const std::vector<long long> replies = bench::status_replies_ns(r.exchanges);
        f.short_replies += short_replies(r.exchanges);
        f.replies += static_cast<int>(std::count_if(
            replies.begin(), replies.end(), [&](long long t) { return t >= from && t <= to; }));
        const std::vector<double> l = bench::reply_to_subscriber_ms(
            received, topic + "readings", replies, from, to, &f.unmatched);
        latency.insert(latency.end(), l.begin(), l.end());
        const int written = rows_of(r.events);
        const int got = static_cast<int>(
            std::count_if(received.begin(), received.end(),
                          [&](const bench::Received& m) { return m.topic == topic + "events"; }));
        f.events_written += written;
        f.events_received += got;
        f.events_lost += std::max(0, written - got);
        f.rigs_losing += written > got;
    }
    for (const bench::Received& m : received) {
        if (m.at_ns < from || m.at_ns > to) continue;
        ++f.messages;
        f.bytes += m.bytes;
        f.readings += m.topic.ends_with("/readings");
    }
    f.latency = bench::summarize(latency);
    f.broker_cpu_pct = pct(broker_to - broker_from, f.span_s);
    f.subscriber_cpu_pct = pct(sub_to - sub_from, f.span_s);
    f.sim_cpu_pct = pct(sims_to - sims_from, f.span_s);
    return f;
}

std::string fixed(double v, int digits) {
    if (std::isnan(v)) return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

void print(const std::vector<Fleet>& fleets, double seconds) {
    std::printf(
        "| rigs | span [s] | messages received / s (readings / s), payload kB / s | polls / s, all "
        "rigs | "
        "readings received / status replies the rigs read (short replies, whole run) | "
        "events written / received at QoS 1 (lost) | reply to subscriber [ms] median / p99 / max "
        "(readings) | CPU per rig [%% of a core] median / max | broker CPU [%% of a core] | "
        "broker CPU per message in and out [us] | subscriber CPU [%%] | simulators' CPU, all "
        "[%%] |\n"
        "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");
    for (const Fleet& f : fleets) {
        if (!f.missing.empty()) {
            std::printf("| %d | n/a (%s) | | | | | | | | | | |\n", f.n, f.missing.c_str());
            continue;
        }
        const Summary cpu = bench::summarize(f.rig_cpu_pct);
        // Each message the subscriber took went through the broker twice: in from a rig, out to
        // the subscriber (acknowledgements and pings ride along uncounted).
        const double per_message_us =
            f.broker_cpu_pct / 100.0 * f.span_s * 1e6 / (2.0 * static_cast<double>(f.messages));
        std::printf(
            "| %d | %s | %s (%s), %s | %s | %lld / %d (%d) | %d / %d (%d, %d rigs) | %s / %s / %s "
            "(%zu%s) | "
            "%s / %s | "
            "%s | %s | %s | %s |\n",
            f.n, fixed(f.span_s, 1).c_str(), fixed(f.messages / f.span_s, 1).c_str(),
            fixed(f.readings / f.span_s, 1).c_str(), fixed(f.bytes / f.span_s / 1000, 1).c_str(),
            fixed(f.polls / f.span_s, 1).c_str(), f.readings, f.replies, f.short_replies,
            f.events_written, f.events_received, f.events_lost, f.rigs_losing,
            fixed(f.latency.median, 2).c_str(), fixed(f.latency.p99, 2).c_str(),
            fixed(f.latency.max, 2).c_str(), f.latency.n,
            f.unmatched > 0 ? (", " + std::to_string(f.unmatched) + " unmatched").c_str() : "",
            fixed(cpu.median, 3).c_str(), fixed(cpu.max, 3).c_str(),
            fixed(f.broker_cpu_pct, 2).c_str(), fixed(per_message_us, 1).c_str(),
            fixed(f.subscriber_cpu_pct, 2).c_str(), fixed(f.sim_cpu_pct, 1).c_str());
    }
    std::printf(
        "\nRun: %s, %u cores, %.0f s in all.%s\n",
        [] {
            char b[64];
            const std::time_t t = std::time(nullptr);
            std::strftime(b, sizeof b, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
            return std::string(b);
        }()
            .c_str(),
        std::thread::hardware_concurrency(), seconds,
        std::any_of(fleets.begin(), fleets.end(), [](const Fleet& f) { return f.not_130; })
            ? " Some runs did not end with 130 after SIGTERM."
            : "");
}

}  // namespace

int main() {
    const auto started = std::chrono::steady_clock::now();
    ::signal(SIGPIPE, SIG_IGN);
    const bench::Programs programs = bench::Programs::beside_this_one();
    const bool quick = env_number("BENCH_QUICK", 0) != 0;
    const double span_s = env_number("BENCH_FLEET_SPAN", quick ? 8 : 30);
    std::vector<int> sizes = quick ? std::vector<int>{2, 5} : std::vector<int>{10, 25, 50};
    if (const char* s = std::getenv("BENCH_FLEET"); s != nullptr && *s != '\0') {
        sizes.clear();
        std::istringstream in(s);
        for (int n = 0; in >> n;) sizes.push_back(n);
    }
    std::vector<Fleet> fleets;
    bool lost = false;
    for (const int n : sizes) {
        std::fprintf(stderr, "bench-fleet: %d rigs, %.0f s\n", n, span_s);
        Fleet f;
        try {
            f = run_fleet(n, span_s, programs);
        } catch (const std::exception& e) {
            f.n = n;
            f.missing = e.what();
        }
        if (!f.missing.empty()) {
            std::fprintf(stderr, "bench-fleet: %d rigs: %s\n", n, f.missing.c_str());
            lost = true;
        }
        lost = lost || f.events_lost > 0 || f.latency.n == 0;
        fleets.push_back(std::move(f));
    }
    print(fleets,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return lost ? 1 : 0;
}
