// SPDX-License-Identifier: MIT
#include "bench/runner/unattended.h"

#include <signal.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/clock.h"
#include "tests/support/sim_log.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// CLOCK_REALTIME, in ns: the simulator stamps its log from it.
long long realtime_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Whole milliseconds since local midnight, as the simulator's log gives a request's arrival.
long ms_of_day(long long realtime) {
    const std::time_t secs = static_cast<std::time_t>(realtime / 1'000'000'000LL);
    std::tm local{};
    ::localtime_r(&secs, &local);
    // 01:02:03.456 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 456 = 3723456.
    return ((local.tm_hour * 60L + local.tm_min) * 60 + local.tm_sec) * 1000 +
           static_cast<long>(realtime % 1'000'000'000LL / 1'000'000);
}

}  // namespace

RunRecipe::RunRecipe(std::chrono::hours duration) : dir_("bench-run") {
    // The stream is a temporary, closed at the end of this statement, so the recipe is complete on
    // disk before a run can be launched with it.
    std::ofstream(path()) << "# The bench's run: every channel, polled until the bench ends it.\n"
                          << "bias = 350\n"
                          << "channels = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]\n"
                          << "duration = \"" << duration.count() << "h\"\n";
}

test_support::Launch run_launch(const Programs& programs, const std::string& port,
                                const RunRecipe& recipe, const std::string& exchanges) {
    std::map<std::string, std::string> env;
    if (!exchanges.empty()) env = with_exchange_clock(env, programs, exchanges);
    return programs.launch(kRunProgram, {"--port", port, "--quiet", recipe.path()}, env);
}

int end_run(test_support::Process& run) {
    // A run that ended by itself is not signalled, and its own status is returned.
    if (!run.running()) return run.wait();
    ::kill(run.pid(), SIGTERM);
    if (const auto status = run.wait_for(10s)) return *status;
    return run.stop(SIGKILL);
}

long long process_cpu_ns(pid_t pid) {
    clockid_t clock{};
    timespec t{};
    // Both calls report failure by a nonzero result. Callers have to look for -1 before they
    // subtract two readings.
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return -1;
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

std::map<std::string, std::string> with_exchange_clock(std::map<std::string, std::string> env,
                                                       const Programs& programs,
                                                       const std::string& file) {
    // Removes lines left by an earlier run, so they cannot be read as this one's.
    std::remove(file.c_str());
    env["LD_PRELOAD"] = programs.path("ledpanel-bench-exchange-clock.so");
    env["LEDPANEL_BENCH_EXCHANGES"] = file;
    return env;
}

std::vector<double> status_beyond_pause(const std::string& file, long long from_ns, long long to_ns,
                                        double pause_ms) {
    std::vector<double> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        long long request_ns = 0, wall_ns = 0;
        long bytes = 0;
        // A line without three leading numbers is skipped, and the ones after it are still read.
        if (!(words >> request_ns >> wall_ns >> bytes)) continue;
        // A status reply is 92 bytes, an acknowledgement 4.
        if (bytes < 88 || request_ns < from_ns || request_ns > to_ns) continue;
        // Converted to ms before the pause comes off: 16200000 ns with a pause of 15 ms gives 1.2.
        // An exchange shorter than the pause gives a negative value.
        out.push_back(static_cast<double>(wall_ns) / 1e6 - pause_ms);
    }
    return out;
}

int status_replies(const sim_test::SimProcess& sim) {
    const std::string log = sim.log();
    int n = 0;
    // Each search begins one character past the last match, otherwise it would find the same one
    // again.
    for (auto at = log.find("status -> "); at != std::string::npos;
         at = log.find("status -> ", at + 1)) {
        ++n;
    }
    return n;
}

std::optional<double> start_to_first_frame(const Programs& programs, sim_test::SimProcess& sim,
                                           const RunRecipe& recipe, std::string& why) {
    // The simulator is shared by repeated starts, so only what it logs after this point belongs to
    // the run started below.
    const std::size_t mark = sim.log().size();
    // Both clocks at one instant, to place the start (taken on CLOCK_MONOTONIC) on the log's.
    const long long realtime_less_monotonic = realtime_ns() - test_support::monotonic_ns();
    test_support::Process run(run_launch(programs, sim.path(), recipe));
    const long started = ms_of_day(run.started_ns() + realtime_less_monotonic);
    std::optional<double> ms;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ms && std::chrono::steady_clock::now() < deadline) {
        const auto requests = sim_test::RequestsIn(sim.log().substr(mark));
        // The log is looked at before the process, so a run that sent its frame and then ended
        // still gets a figure.
        if (!requests.empty()) {
            long d = requests.front().ms - started;
            // Started at 86399900 and logged at 50, the difference is -86399850, and adding a day
            // gives 150 ms. Only a gap of more than half a day backwards is taken for midnight; a
            // small negative difference stays as it is.
            if (d < -12 * 3600 * 1000L) d += 24 * 3600 * 1000L;  // over midnight
            ms = static_cast<double>(d);
        } else if (const auto status = run.wait_for(0ms)) {
            why = "ledpanel-run ended with status " + std::to_string(*status) +
                  " before its first frame";
            // No end_run here: the process has already ended and its status has been collected.
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(5ms);  // the figure is the log's, not this loop's
        }
    }
    if (!ms) why = "no frame from ledpanel-run within 30 s";
    // Reached with a figure and after the timeout alike, so the run does not stay on the simulator
    // when the next one starts.
    end_run(run);
    return ms;
}

}  // namespace bench
