// ledpanel-bench: runs every measurement of `make bench` in one go and prints one table.
//
// The programs it drives sit beside it in the build's bin folder: the simulator, our driver's
// client and the bare termios client, the panel with its probe and the bare reference window,
// and the Google Benchmark micro-benchmarks. Environment: BENCH_QUICK=1 for a smoke run,
// BENCH_LOG=FILE for the children's stderr (default /dev/null).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/Serialcomm.h"
#include "tests/support/sim_process.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Settings of one run.

struct Settings {
    // Selects the shorter run set up below and adds the smoke-run note to the progress line and to
    // the closing line.
    bool quick = false;
    // Split over the rounds in main, where the last round takes whatever the division leaves.
    int exchanges = 100;  // status and command exchanges per side
    int rounds = 10;      // the sides take turns, so both see the same background
    double hold_s = 60;   // the panel polling, the bare window idling
    int startups = 10;    // per window
    int micro_repetitions = 20;
    double micro_min_time_s = 0.05;
    int latency_ms = 15;  // the simulator's response latency
    // Used for the wire-time floor and the closing note. The simulator arguments built in this
    // file carry the latency alone, so a different value here moves the computed floor and not the
    // pacing of the line.
    int baud = 9600;
    int bits_per_byte = 10;  // start, 8 data, stop
};

// Starts from the defaults above and overrides them as a group. BENCH_QUICK unset, empty or
// exactly "0" keeps the full run; other text, "no" included, selects the quick one.
Settings settings_from_environment() {
    Settings s;
    const char* quick = std::getenv("BENCH_QUICK");
    if (quick != nullptr && *quick != '\0' && std::string(quick) != "0") {
        s.quick = true;
        s.exchanges = 10;
        s.rounds = 2;  // of 5
        s.hold_s = 8;
        s.startups = 3;
        s.micro_repetitions = 3;
        s.micro_min_time_s = 0.01;
    }
    return s;
}

// Both globals are set at the top of main, before the first child or thread starts, and are just
// read afterwards, so the windows thread needs no lock for them.
fs::path g_bin;           // where the programs are
std::string g_child_log;  // children's stderr

// CLOCK_MONOTONIC counts from one origin for all processes on the machine, so a time stamped by a
// child can be subtracted from one taken here. Changes to the wall clock do not disturb it.
long long monotonic_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // The seconds are widened before the multiplication so that the product is computed in 64
    // bits.
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// ---------------------------------------------------------------------------------------------
// Child processes that report on stdout, one line at a time.

class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
        int out[2];
        // Close-on-exec matters because main and the windows thread start children at the same
        // time. Without it a second child could inherit this pipe's write end, and end of output
        // would not be seen until that other child had gone too.
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // Everything the child needs is built before fork: the runner has threads, and after
        // fork only async-signal-safe calls are allowed.
        std::vector<std::string> args = argv;
        // execve takes mutable char pointers and a null terminator. The pointers refer into args,
        // so args must not grow or change once they are collected.
        std::vector<char*> raw;
        for (auto& a : args) raw.push_back(a.data());
        raw.push_back(nullptr);
        std::vector<std::string> vars;
        // Builds the child's environment as the inherited variables minus those that env
        // overrides, followed by the overrides. Leaving the old entry out avoids two definitions
        // of one name, where the child could pick up the wrong one. Names are compared whole, up
        // to the first equals sign.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string var = *e;
            if (!env.contains(var.substr(0, var.find('=')))) vars.push_back(var);
        }
        for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
        std::vector<char*> envp;
        // Taken after the last push_back into vars, since a reallocation would move the short
        // strings and leave these pointers dangling.
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        // O_APPEND lets children that run at the same time share one log without overwriting each
        // other. If the open fails, the child keeps the runner's own stderr.
        const int log_fd = ::open(g_child_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // Stamped before fork, so a start-up time includes the fork, the exec and the loading of
        // shared libraries.
        started_ns_ = monotonic_ns();  // the start-up figures count from here
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            // dup2 clears close-on-exec on the new descriptor, so the copies on 1 and 2 survive
            // execve while the originals close by themselves.
            if (log_fd >= 0) ::dup2(log_fd, 2);
            ::execve(raw[0], raw.data(), envp.data());
            ::_exit(127);
        }
        if (log_fd >= 0) ::close(log_fd);
        ::close(out[1]);
        // The parent has just closed its copy of the write end. With that copy still open, read
        // would block after the child's exit instead of reporting end of output.
        out_ = out[0];
        if (pid_ < 0) throw std::runtime_error("fork failed");
    }
    ~Child() {
        // wait() resets pid_ to -1, so a child already reaped is not signalled here, when its pid
        // might belong to another process.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            // Collects the killed child so that no zombie is left behind.
            wait();
        }
        if (out_ >= 0) ::close(out_);
    }
    // The object owns a process and a descriptor, and a copy would kill and close both a second
    // time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    long long started_ns() const { return started_ns_; }
    pid_t pid() const { return pid_; }

    // The next line, or nullopt at end of output or after `timeout`.
    std::optional<std::string> line(std::chrono::milliseconds timeout) {
        // One deadline covers the whole call, however many partial reads it takes to complete a
        // line.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Buffered text is looked at before the clock and the pipe. One read may bring several
            // lines, and the later ones are handed out by the next calls without touching the
            // descriptor. A line counts once its newline has arrived and is returned without it.
            if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string l = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            // The remaining time is tested first because a negative timeout would make poll wait
            // without limit.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            // Zero means that the write end is closed, which is how the loops over line() normally
            // end.
            if (n <= 0) return std::nullopt;
            pending_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Exit status, or -1 when it died of a signal.
    int wait() {
        // A later call gives back the stored status, so callers may wait themselves and still let
        // the destructor run.
        if (pid_ <= 0) return exit_;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A program that could not be executed shows up here as 127, the code the forked child
        // exits with when execve returns.
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int exit_ = -1;
    long long started_ns_ = 0;
    std::string pending_;
};

// Splits on runs of white space, so an empty or blank line gives an empty vector; callers check
// the size before they index.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// ---------------------------------------------------------------------------------------------
// Statistics.

struct Summary {
    // Zero marks a summary without samples, which three() and the verdicts turn into "n/a". The
    // NaN defaults below carry the same meaning through arithmetic until fixed() prints them.
    std::size_t n = 0;
    double median = NAN, p95 = NAN, max = NAN;
};

// Nearest-rank percentiles.
Summary summarize(std::vector<double> v) {
    Summary s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    // Rounds up to a 1-based rank and then steps back to an index. For p = 0.95, 100 samples give
    // rank 95 and index 94; 10 samples give ceil(9.5) = 10, so p95 equals the maximum there. The
    // lower bound of 1 keeps the subtraction from wrapping.
    const auto rank = [&](double p) {
        const auto r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
        return v[std::max<std::size_t>(r, 1) - 1];
    };
    // An even count averages the two middle samples: with 100 of them, indexes 49 and 50. The
    // median may therefore be a value that was not measured, unlike p95.
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p95 = rank(0.95);
    s.max = v.back();
    return s;
}

std::string fixed(double v, int decimals) {
    // This is where NaN becomes "n/a", so callers can pass missing figures on without testing
    // them.
    if (std::isnan(v)) return "n/a";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string three(const Summary& s, int decimals) {
    if (s.n == 0) return "n/a";
    return fixed(s.median, decimals) + " / " + fixed(s.p95, decimals) + " / " + fixed(s.max, decimals);
}

// Either side missing or a zero reference gives "n/a" instead of nan or inf in the table.
// Otherwise 110 against 100 prints as 1.10x.
std::string ratio(double ours, double reference) {
    if (std::isnan(ours) || std::isnan(reference) || reference == 0) return "n/a";
    return fixed(ours / reference, 2) + "x";
}

// Three outcomes: an empty optional means that there was nothing to judge, which must not read as
// a missed goal.
std::string verdict(std::optional<bool> met) {
    if (!met) return "n/a";
    return *met ? "met" : "NOT met";
}

// ---------------------------------------------------------------------------------------------
// Exchanges over the pseudo-terminal: wall time, CPU time, replies accepted.

struct Exchange {
    // Clients report nanoseconds; run_client converts them to milliseconds for wall time and
    // microseconds for CPU time.
    double wall_ms;
    double cpu_us;
    int bytes;  // -1: not known
    bool accepted;
};

// The samples of one client program, gathered over all rounds and kept apart by kind of exchange.
struct Side {
    std::vector<Exchange> status, command;
};

// Runs one client to its end and appends its samples to side. A sample line has five fields: kind,
// wall ns, CPU ns, reply bytes and a 1 for accepted. For example "status 150000000 80000 92 1"
// becomes 150 ms, 80 us, 92 bytes, accepted. A failing exit status throws, so figures from a
// broken client do not reach the table.
void run_client(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                Side& side) {
    Child child(argv, env);
    while (const auto l = child.line(std::chrono::minutes(5))) {
        const auto w = words(*l);
        // Output with another number of fields is passed over, so a client may print other remarks
        // of a different length.
        if (w.size() != 5) continue;
        const Exchange e{std::stod(w[1]) / 1e6, std::stod(w[2]) / 1e3, std::stoi(w[3]), w[4] == "1"};
        (w[0] == "status" ? side.status : side.command).push_back(e);
    }
    if (child.wait() != 0) throw std::runtime_error(argv[0] + " failed; see " + g_child_log);
}

// Extracts one column, chosen by pointer to member, and takes a constant off each value. With
// minus set to the reply window, what remains is the time a client spends beyond the wait that
// both sides share.
std::vector<double> pick(const std::vector<Exchange>& v, double Exchange::*field, double minus = 0) {
    std::vector<double> out;
    for (const auto& e : v) out.push_back(e.*field - minus);
    return out;
}

int accepted(const std::vector<Exchange>& v) {
    return static_cast<int>(std::count_if(v.begin(), v.end(), [](const Exchange& e) { return e.accepted; }));
}

// Replies of unknown length are left out rather than counted as -1. If none is known the result is
// NaN.
double median_bytes(const std::vector<Exchange>& v) {
    std::vector<double> b;
    for (const auto& e : v) {
        if (e.bytes >= 0) b.push_back(e.bytes);
    }
    return summarize(b).median;
}

// ---------------------------------------------------------------------------------------------
// The windows: start-up, memory, the panel polling.

struct Frame {
    // NaN stands for a figure that was not obtained.
    double startup_ms = NAN;
    double rss_mib = NAN, pss_mib = NAN;
};

struct Held {
    // Set last, when the "done" line has been read, so true means that the CPU and wall times are
    // filled in. Memory is read separately afterwards and may still be NaN.
    bool ok = false;
    double cpu_ms = NAN, wall_s = NAN;
    double rss_mib = NAN, pss_mib = NAN, uss_mib = NAN;
    int polls = -1;  // status replies the simulator sent in the window
};

// The offscreen platform lets the windows run without a display. With an empty port LEDPANEL_COM2
// is not overridden, so a value in the runner's own environment passes through.
std::map<std::string, std::string> window_env(const std::string& port) {
    std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "offscreen"}};
    if (!port.empty()) env["LEDPANEL_COM2"] = port;
    return env;
}

// Expects "frame", a monotonic time in ns, then Rss and Pss in KiB as the child's first line.
// Something else there, or silence for 30 s, gives nullopt. A child started at 2,000,000,000 ns
// that reports 2,150,000,000 took 150 ms.
std::optional<Frame> read_frame(Child& child) {
    const auto l = child.line(std::chrono::seconds(30));
    if (!l) return std::nullopt;
    const auto w = words(*l);
    if (w.size() != 4 || w[0] != "frame") return std::nullopt;
    Frame f;
    f.startup_ms = (std::stod(w[1]) - static_cast<double>(child.started_ns())) / 1e6;
    f.rss_mib = std::stod(w[2]) / 1024;
    f.pss_mib = std::stod(w[3]) / 1024;
    return f;
}

// Counts in the complete log text, so the replies within a span are the difference between two
// calls, as await_hold takes it.
int status_replies(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find("status -> "); at != std::string::npos; at = log.find("status -> ", at + 1)) {
        ++n;
    }
    return n;
}

// Rss, Pss and the private pages (Uss) of a running process, in MiB.
void read_memory(pid_t pid, Held& h) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
    // The fields of h stay NaN and are printed as "n/a".
    if (f == nullptr) return;
    char line[256];
    // If either line is missing the sum below stays NaN, rather than passing off half of the
    // private pages as the total.
    double clean = NAN, dirty = NAN;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long kib = 0;
        if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) h.rss_mib = kib / 1024.0;
        // The colon belongs to the match and keeps longer names such as Pss_Anon from being taken
        // for the total.
        if (std::sscanf(line, "Pss: %ld kB", &kib) == 1) h.pss_mib = kib / 1024.0;
        if (std::sscanf(line, "Private_Clean: %ld kB", &kib) == 1) clean = kib / 1024.0;
        if (std::sscanf(line, "Private_Dirty: %ld kB", &kib) == 1) dirty = kib / 1024.0;
    }
    std::fclose(f);
    h.uss_mib = clean + dirty;
}

// The rest of a window started with --hold, after its frame: (panel) "polling", then "done".
void await_hold(Child& child, double hold_s, sim_test::SimProcess* sim, Held& h) {
    int polls_before = 0;
    // The limit applies to each wait for a line, and the longest wait is the hold itself. The
    // extra 30 s allow for slow machines: a 60 s hold gives 90,000 ms.
    const auto timeout = std::chrono::milliseconds(static_cast<long>(hold_s * 1000) + 30'000);
    while (const auto l = child.line(timeout)) {
        const auto w = words(*l);
        if (w.empty()) continue;
        // The baseline is taken when polling starts, so status replies logged before that are not
        // credited to the measured span.
        if (w[0] == "polling" && sim != nullptr) {
            polls_before = status_replies(sim->log());
        } else if (w[0] == "done" && w.size() == 3) {
            // Read before the numbers are parsed, to keep the count close to the moment the child
            // reported the end of its span.
            if (sim != nullptr) h.polls = status_replies(sim->log()) - polls_before;
            // The child reports both times in microseconds; CPU time is kept in milliseconds and
            // wall time in seconds.
            h.cpu_ms = std::stod(w[1]) / 1e3;
            h.wall_s = std::stod(w[2]) / 1e6;
            // Reaching the end of output or the timeout instead leaves ok false, and the table
            // then shows "n/a" for this window.
            h.ok = true;
            return;
        }
    }
}

// The panel polling its own simulator and the bare window idling, side by side for hold_s;
// both memories are read at one instant afterwards, so both share libraries with the same
// neighbours (proportional set sizes depend on who else maps a page).
void hold_windows(const Settings& s, bool have_panel, Held& panel, Held& bare) {
    const std::vector<std::string> hold{"--hold", fixed(s.hold_s, 1)};
    // Declared before the child that uses it. Destruction runs in reverse, so the panel is killed
    // before the simulator at the other end of its line goes away.
    std::optional<sim_test::SimProcess> sim;
    std::optional<Child> panel_child;
    if (have_panel) {
        sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
        panel_child.emplace(std::vector<std::string>{(g_bin / "ledpanel-bench-panel").string(), hold[0], hold[1]},
                            window_env(sim->path()));
    }
    // Started before the panel is waited for, so the two holds overlap.
    Child bare_child({(g_bin / "ledpanel-bench-bare-window").string(), hold[0], hold[1]}, window_env(""));
    // The children are read one after the other although they run together. What the bare window
    // prints meanwhile waits in its pipe and is picked up next. A window whose frame did not
    // arrive is not waited for any further.
    if (panel_child && read_frame(*panel_child)) await_hold(*panel_child, s.hold_s, &*sim, panel);
    if (read_frame(bare_child)) await_hold(bare_child, s.hold_s, nullptr, bare);
    // Neither child has been waited for yet, so both pids still belong to them. They are killed
    // when this function returns.
    if (panel.ok) read_memory(panel_child->pid(), panel);
    if (bare.ok) read_memory(bare_child.pid(), bare);
}

// Starts a window without --hold, reads its first frame and waits for its exit, so that
// consecutive start-ups do not overlap and compete for the processor.
std::optional<Frame> one_startup(const std::string& program, const std::string& port,
                                 const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{(g_bin / program).string()};
    argv.insert(argv.end(), options.begin(), options.end());
    Child child(argv, window_env(port));
    auto f = read_frame(child);
    child.wait();
    return f;
}

// ---------------------------------------------------------------------------------------------
// The micro-benchmarks (Google Benchmark), read from their JSON.

struct Micro {
    // Keyed by the benchmark's run name, which is the same for all aggregates of one benchmark.
    std::map<std::string, Summary> ns;       // CPU time per benchmark: median / p95 / max of repetitions
    std::map<std::string, double> repaints;  // median over repetitions
};

// Runs the benchmark program as a child and collects its aggregates. A missing program or a
// failing exit gives nullopt, and the rows that need it print "n/a".
std::optional<Micro> run_micro(const Settings& s) {
    const fs::path program = g_bin / "ledpanel-bench-micro";
    if (!fs::exists(program)) return std::nullopt;
    Child child({program.string(), "--benchmark_format=json",
                 "--benchmark_repetitions=" + std::to_string(s.micro_repetitions),
                 "--benchmark_min_time=" + fixed(s.micro_min_time_s, 3),
                 "--benchmark_report_aggregates_only=true"},
                window_env(""));
    // Child hands lines out without their newline, so they are joined again before parsing; the
    // whole document is needed at once.
    std::string json;
    while (const auto l = child.line(std::chrono::minutes(5))) json += *l + "\n";
    if (child.wait() != 0) return std::nullopt;
    // Google Benchmark writes NaN for the spread of a counter that never varies; JSON has no NaN.
    for (const std::string bad : {"-nan", "-NaN", "NaN", "nan"}) {
        // The search includes the colon and space in front, so that just values are matched and
        // not the same letters inside a name. The replacement starts two characters on and leaves
        // that separator in place.
        for (auto at = json.find(": " + bad); at != std::string::npos; at = json.find(": " + bad, at)) {
            json.replace(at + 2, bad.size(), "null");
        }
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    Micro m;
    // With aggregates alone reported, each entry is one statistic of one benchmark, and the
    // median, p95 and max of a name arrive as separate objects that are merged below.
    for (const auto& item : doc.object().value("benchmarks").toArray()) {
        const QJsonObject b = item.toObject();
        const std::string name = b.value("run_name").toString().toStdString();
        const std::string aggregate = b.value("aggregate_name").toString().toStdString();
        // Brings the reported unit to nanoseconds: 2.5 us is multiplied by 1e3 and becomes 2500.
        const double scale = b.value("time_unit").toString() == "us"   ? 1e3
                             : b.value("time_unit").toString() == "ms" ? 1e6
                                                                       : 1.0;
        // CPU time of the benchmark thread: on a shared machine wall time mostly measures the neighbours.
        const double cpu = b.value("cpu_time").toDouble() * scale;
        Summary& sum = m.ns[name];
        // The count is taken from the requested repetitions. It must not be zero, because three()
        // prints "n/a" for an empty summary.
        sum.n = static_cast<std::size_t>(s.micro_repetitions);
        if (aggregate == "median") {
            sum.median = cpu;
            if (b.contains("repaints")) m.repaints[name] = b.value("repaints").toDouble();
        } else if (aggregate == "p95") {
            sum.p95 = cpu;
        } else if (aggregate == "max") {
            sum.max = cpu;
        }
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// The table.

struct Row {
    // Cells are finished text. A row with both ours and reference empty is a section heading, so a
    // measurement without a value must say "n/a" or "-" instead.
    std::string measure, ours, reference, ratio, goal, met;
};

// Two passes: the first finds the widest cell of each column, the second prints with padding. The
// output is a Markdown table that also lines up in a terminal.
void print_table(const std::vector<Row>& rows) {
    const Row head{"measure", "ours", "reference", "ratio", "goal", "met?"};
    std::size_t w[6] = {};
    const auto widen = [&](const Row& r) {
        const std::string* c[6] = {&r.measure, &r.ours, &r.reference, &r.ratio, &r.goal, &r.met};
        for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], c[i]->size());
    };
    const auto section = [](const Row& r) { return r.ours.empty() && r.reference.empty(); };
    widen(head);
    for (const auto& r : rows) {
        // Headings are long sentences and would stretch the first column for all the other rows.
        if (!section(r)) widen(r);
    }
    const auto line = [&](const Row& r) {
        const std::string* c[6] = {&r.measure, &r.ours, &r.reference, &r.ratio, &r.goal, &r.met};
        std::string out = "|";
        for (int i = 0; i < 6; ++i) out += " " + *c[i] + std::string(w[i] - c[i]->size(), ' ') + " |";
        std::puts(out.c_str());
    };
    line(head);
    std::string rule = "|";
    // The two extra dashes cover the space on either side of a cell, so a column of width 4 gets
    // six.
    for (auto x : w) rule += std::string(x + 2, '-') + "|";
    std::puts(rule.c_str());
    for (const auto& r : rows) {
        if (section(r)) {
            std::printf("| **%s** | | | | | |\n", r.measure.c_str());
        } else {
            line(r);
        }
    }
}

std::string mib(double v) { return fixed(v, 1); }

}  // namespace

int main(int argc, char** argv) {
    const Settings s = settings_from_environment();
    // Resolved from the running executable, so the programs are found whatever the current
    // directory is and even when the runner is started through a symbolic link.
    g_bin = fs::canonical("/proc/self/exe").parent_path();
    const char* log = std::getenv("BENCH_LOG");
    g_child_log = log != nullptr && *log != '\0' ? log : "/dev/null";
    (void)argc;
    (void)argv;
    ::signal(SIGPIPE, SIG_IGN);

    // Taken from the driver's own constant, so the floor and the "beyond the pause" figures follow
    // if the window is changed there.
    const double pause_ms =
        std::chrono::duration<double, std::milli>(SerialComm::kReplyWindow).count();
    const bool have_panel = fs::exists(g_bin / "ledpanel-bench-panel");
    const auto started = std::chrono::steady_clock::now();
    // Progress goes to stderr, which leaves stdout with nothing but the table and its notes.
    std::fprintf(stderr, "bench: %d status + %d command exchanges per side in %d rounds, %.0f s of polling, "
                         "%d start-ups per window%s\n",
                 s.exchanges, s.exchanges, s.rounds, s.hold_s, s.startups, s.quick ? " (quick)" : "");

    const std::vector<std::string> sim_args{"--latency", std::to_string(s.latency_ms)};
    // Serves the exchange rounds and later the panel start-ups. The held panel has a simulator of
    // its own, so its polling does not mix with the timed exchanges.
    sim_test::SimProcess line_sim(sim_args);

    // The panel polls its own simulator for hold_s while the exchange rounds run; the bare window
    // idles beside it for the same time, so both memory figures are taken after the same span.
    Held panel_held, bare_held;
    // The thread writes panel_held and bare_held by reference, without a lock. They must not be
    // read before the join.
    std::thread windows([&] {
        // An exception that left the thread function would terminate the runner. Caught here, it
        // costs the held figures and the remaining measurements go on.
        try {
            hold_windows(s, have_panel, panel_held, bare_held);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench: windows: %s\n", e.what());
        }
    });

    Side ours, bare;
    // At least one exchange a round, even if there are fewer exchanges than rounds.
    const int per_round = std::max(1, s.exchanges / s.rounds);
    for (int r = 0; r < s.rounds; ++r) {
        // The last round takes the remainder so that the total comes out exact: 105 exchanges in
        // 10 rounds would be nine rounds of 10 and one of 15.
        const int n = r + 1 == s.rounds ? s.exchanges - per_round * (s.rounds - 1) : per_round;
        // The two counts are status exchanges and commands. This client gets its port through
        // LEDPANEL_COM2, whereas the bare one takes it as an argument.
        const std::vector<std::string> driver{(g_bin / "ledpanel-bench-driver-client").string(),
                                              std::to_string(n), std::to_string(n)};
        const std::vector<std::string> plain{(g_bin / "ledpanel-bench-bare-client").string(),
                                             line_sim.path(), std::to_string(n), std::to_string(n)};
        const std::map<std::string, std::string> env{{"LEDPANEL_COM2", line_sim.path()}};
        // The order alternates, so neither side has the benefit or the cost of going first in all
        // rounds.
        if (r % 2 == 0) {
            run_client(driver, env, ours);
            run_client(plain, {}, bare);
        } else {
            run_client(plain, {}, bare);
            run_client(driver, env, ours);
        }
        std::fprintf(stderr, "bench: exchange round %d of %d done\n", r + 1, s.rounds);
    }
    // From here on the held results may be read. Joining first also keeps the held windows from
    // disturbing the start-up times.
    windows.join();

    // Start-ups, taking turns.
    std::vector<double> panel_start, bare_start, styled_start, panel_rss0, bare_rss0, panel_pss0, bare_pss0;
    // The kinds of window alternate within one pass, so a slow spell of the machine falls on all
    // of them. A start-up that reports no frame adds no sample.
    for (int i = 0; i < s.startups; ++i) {
        if (have_panel) {
            if (const auto f = one_startup("ledpanel-bench-panel", line_sim.path())) {
                panel_start.push_back(f->startup_ms);
                panel_rss0.push_back(f->rss_mib);
                panel_pss0.push_back(f->pss_mib);
            }
        }
        if (const auto f = one_startup("ledpanel-bench-bare-window", "")) {
            bare_start.push_back(f->startup_ms);
            bare_rss0.push_back(f->rss_mib);
            bare_pss0.push_back(f->pss_mib);
        }
        if (const auto f = one_startup("ledpanel-bench-bare-window", "", {"--styled"})) {
            styled_start.push_back(f->startup_ms);
        }
    }
    std::fprintf(stderr, "bench: start-ups done; micro-benchmarks next\n");
    const std::optional<Micro> micro = have_panel ? run_micro(s) : std::nullopt;

    // ---- Figures.
    const Summary our_status_wall = summarize(pick(ours.status, &Exchange::wall_ms));
    const Summary our_command_wall = summarize(pick(ours.command, &Exchange::wall_ms));
    const Summary bare_status_wall = summarize(pick(bare.status, &Exchange::wall_ms));
    const Summary bare_command_wall = summarize(pick(bare.command, &Exchange::wall_ms));
    // The reply window is part of both sides' wall time and would hide the difference between
    // them. It is taken off each sample before the percentiles are formed.
    const Summary our_status_over = summarize(pick(ours.status, &Exchange::wall_ms, pause_ms));
    const Summary our_command_over = summarize(pick(ours.command, &Exchange::wall_ms, pause_ms));
    const Summary bare_status_over = summarize(pick(bare.status, &Exchange::wall_ms, pause_ms));
    const Summary bare_command_over = summarize(pick(bare.command, &Exchange::wall_ms, pause_ms));
    const Summary our_status_cpu = summarize(pick(ours.status, &Exchange::cpu_us));
    const Summary our_command_cpu = summarize(pick(ours.command, &Exchange::cpu_us));
    const Summary bare_status_cpu = summarize(pick(bare.status, &Exchange::cpu_us));
    const Summary bare_command_cpu = summarize(pick(bare.command, &Exchange::cpu_us));

    // The physical floor: the request and the reply on the wire at 10 bits a byte, after the
    // simulator's latency. An exchange also cannot end before its reply window, because nothing
    // else tells where a reply ends; so the floor is the larger of the two.
    const double byte_ms = 1000.0 * s.bits_per_byte / s.baud;
    // Lengths come from the bare client's samples and describe what actually arrived on the line.
    const double status_bytes = median_bytes(bare.status);
    const double ack_bytes = median_bytes(bare.command);
    // The 5 is the length of the request in bytes. With a 92-byte reply this makes 97 bytes, about
    // 101.0 ms, plus 15 ms of latency: about 116 ms.
    const double status_wire_ms = (5 + status_bytes) * byte_ms + s.latency_ms;
    const double command_wire_ms = (5 + ack_bytes) * byte_ms + s.latency_ms;
    // The order of the arguments matters when no reply length is known. std::max returns its first
    // argument if the comparison with NaN is false, so the floor falls back to the reply window.
    const double status_floor = std::max(pause_ms, status_wire_ms);
    const double command_floor = std::max(pause_ms, command_wire_ms);

    std::vector<Row> rows;
    const std::string n_text = std::to_string(s.exchanges);
    rows.push_back({"Exchange over a pseudo-terminal, 9600-baud pacing, latency " + std::to_string(s.latency_ms) +
                        " ms; " + n_text + " of each kind per side; median / p95 / max",
                    "", "", "", "", ""});
    rows.push_back({"ReadStatus wall [ms]", three(our_status_wall, 3), "floor " + fixed(status_floor, 3),
                    ratio(our_status_wall.median, status_floor), "-", "-"});
    rows.push_back({"Command wall [ms]", three(our_command_wall, 3), "floor " + fixed(command_floor, 3),
                    ratio(our_command_wall.median, command_floor), "-", "-"});
    rows.push_back({"ReadStatus wall, bare client [ms]", three(bare_status_wall, 3), "floor " + fixed(status_floor, 3),
                    ratio(bare_status_wall.median, status_floor), "-", "-"});
    rows.push_back({"Command wall, bare client [ms]", three(bare_command_wall, 3), "floor " + fixed(command_floor, 3),
                    ratio(bare_command_wall.median, command_floor), "-", "-"});
    // Compares medians, which a few disturbed samples hardly move. Without samples on one side
    // there is no verdict.
    const auto within = [](const Summary& a, const Summary& b, double factor) -> std::optional<bool> {
        if (a.n == 0 || b.n == 0) return std::nullopt;
        return a.median <= factor * b.median;
    };
    rows.push_back({"ReadStatus beyond the " + fixed(pause_ms, 0) + " ms pause [ms]", three(our_status_over, 3),
                    "bare " + three(bare_status_over, 3), ratio(our_status_over.median, bare_status_over.median),
                    "median <= 1.1x bare", verdict(within(our_status_over, bare_status_over, 1.1))});
    rows.push_back({"Command beyond the pause [ms]", three(our_command_over, 3),
                    "bare " + three(bare_command_over, 3), ratio(our_command_over.median, bare_command_over.median),
                    "median <= 1.1x bare", verdict(within(our_command_over, bare_command_over, 1.1))});
    // The goal is strict: a single reply that was not accepted makes it "NOT met". With no samples
    // at all it is "n/a", since 0 of 0 would otherwise pass.
    rows.push_back({"status replies accepted", std::to_string(accepted(ours.status)) + " of " + std::to_string(ours.status.size()),
                    "bare " + std::to_string(accepted(bare.status)) + " of " + std::to_string(bare.status.size()), "-",
                    "none lost", verdict(ours.status.empty() ? std::nullopt
                                                             : std::optional<bool>(accepted(ours.status) == static_cast<int>(ours.status.size())))});
    rows.push_back({"commands acknowledged", std::to_string(accepted(ours.command)) + " of " + std::to_string(ours.command.size()),
                    "bare " + std::to_string(accepted(bare.command)) + " of " + std::to_string(bare.command.size()), "-",
                    "none lost", verdict(ours.command.empty() ? std::nullopt
                                                              : std::optional<bool>(accepted(ours.command) == static_cast<int>(ours.command.size())))});

    rows.push_back({"CPU time (user + system, getrusage)", "", "", "", "", ""});
    rows.push_back({"CPU per ReadStatus [us]", three(our_status_cpu, 0), "bare " + three(bare_status_cpu, 0),
                    ratio(our_status_cpu.median, bare_status_cpu.median), "median <= 1.1x bare",
                    verdict(within(our_status_cpu, bare_status_cpu, 1.1))});
    rows.push_back({"CPU per Command [us]", three(our_command_cpu, 0), "bare " + three(bare_command_cpu, 0),
                    ratio(our_command_cpu.median, bare_command_cpu.median), "median <= 1.1x bare",
                    verdict(within(our_command_cpu, bare_command_cpu, 1.1))});
    // The test for polls keeps the division below from dividing by zero when the panel ran without
    // a status reply.
    if (panel_held.ok && panel_held.polls > 0) {
        const double per_poll = panel_held.cpu_ms / panel_held.polls;
        // CPU time over wall time, both in milliseconds: 300 ms in a 60 s hold is 0.5 % of one
        // core.
        const double share = 100.0 * panel_held.cpu_ms / (panel_held.wall_s * 1000);
        // NaN when the bare window did not finish its hold; the panel's own figure is still shown
        // and judged.
        const double idle = bare_held.ok ? 100.0 * bare_held.cpu_ms / (bare_held.wall_s * 1000) : NAN;
        rows.push_back({"panel CPU per poll (" + std::to_string(panel_held.polls) + " polls in " +
                            fixed(panel_held.wall_s, 0) + " s) [ms]",
                        fixed(per_poll, 3), "-", "-", "< 3 ms", verdict(per_poll < 3.0)});
        rows.push_back({"panel CPU while polling [% of a core]", fixed(share, 3),
                        "bare window idle " + fixed(idle, 3), "-", "< 1 %", verdict(share < 1.0)});
    } else {
        rows.push_back({"panel CPU per poll / while polling", "n/a (panel not built or did not poll)", "-", "-",
                        "< 3 ms, < 1 %", "n/a"});
    }
    if (micro && micro->ns.contains("PanelPoll/unchanged") && micro->ns.contains("PanelPoll/changing")) {
        const Summary& same = micro->ns.at("PanelPoll/unchanged");
        const Summary& moved = micro->ns.at("PanelPoll/changing");
        const double same_repaints = micro->repaints.count("PanelPoll/unchanged") ? micro->repaints.at("PanelPoll/unchanged") : NAN;
        const double moved_repaints = micro->repaints.count("PanelPoll/changing") ? micro->repaints.at("PanelPoll/changing") : NAN;
        rows.push_back({"poll on an instant line, unchanged [us CPU]", three({same.n, same.median / 1e3, same.p95 / 1e3, same.max / 1e3}, 1),
                        "changing " + three({moved.n, moved.median / 1e3, moved.p95 / 1e3, moved.max / 1e3}, 1),
                        ratio(same.median, moved.median), "-", "-"});
        rows.push_back({"caption repaints per poll, unchanged", fixed(same_repaints, 1),
                        "changing " + fixed(moved_repaints, 1), "-", "0 when unchanged",
                        verdict(std::isnan(same_repaints) ? std::nullopt : std::optional<bool>(same_repaints == 0))});
    } else {
        rows.push_back({"poll on an instant line, unchanged vs changing", "n/a (panel not built)", "-", "-", "-", "n/a"});
    }

    rows.push_back({"Start-up and memory, offscreen platform; " + std::to_string(s.startups) +
                        " start-ups per window, taking turns",
                    "", "", "", "", ""});
    const Summary ps = summarize(panel_start), bs = summarize(bare_start);
    // Both counts are tested before judging, since a comparison with a NaN median is false and
    // would print as a missed goal.
    rows.push_back({"start to first painted frame [ms]", have_panel ? three(ps, 1) : "n/a (panel not built)",
                    "bare window " + three(bs, 1), ratio(ps.median, bs.median), "median <= 1.1x bare",
                    verdict(ps.n && bs.n ? std::optional<bool>(ps.median <= 1.1 * bs.median) : std::nullopt)});
    std::vector<double> beyond;  // the Init exchange FormShow waits out before the first paint
    // Taken off sample by sample, so the p95 and maximum are of the reduced times.
    for (double v : panel_start) beyond.push_back(v - pause_ms);
    const Summary pb = summarize(beyond);
    const Summary ss = summarize(styled_start);
    rows.push_back({"  less the " + fixed(pause_ms, 0) + " ms Init window in FormShow [ms]",
                    have_panel ? three(pb, 1) : "n/a", "bare window " + three(bs, 1), ratio(pb.median, bs.median),
                    "-", "-"});
    rows.push_back({"  less the Init window, vs styled bare [ms]",
                    have_panel ? three(pb, 1) : "n/a", "styled bare window " + three(ss, 1),
                    ratio(pb.median, ss.median), "-", "-"});
    const Summary pr = summarize(panel_rss0), br = summarize(bare_rss0);
    const Summary pp = summarize(panel_pss0), bp = summarize(bare_pss0);
    rows.push_back({"RSS at first frame [MiB]", have_panel ? three(pr, 1) : "n/a", "bare window " + three(br, 1),
                    ratio(pr.median, br.median), "-", "-"});
    rows.push_back({"PSS at first frame [MiB]", have_panel ? three(pp, 1) : "n/a", "bare window " + three(bp, 1),
                    ratio(pp.median, bp.median), "-", "-"});
    const std::string after = "after " + fixed(s.hold_s, 0) + " s, both read at once";
    // Both windows must have completed their hold. The limit of 1.1 is the same factor that the
    // exchange rows use.
    const auto held_ok = [&](double a, double b) -> std::optional<bool> {
        if (!panel_held.ok || !bare_held.ok) return std::nullopt;
        return a <= 1.1 * b;
    };
    rows.push_back({"RSS " + after + " [MiB]", panel_held.ok ? mib(panel_held.rss_mib) : "n/a",
                    "bare window " + (bare_held.ok ? mib(bare_held.rss_mib) : std::string("n/a")),
                    ratio(panel_held.rss_mib, bare_held.rss_mib), "<= 1.1x bare",
                    verdict(held_ok(panel_held.rss_mib, bare_held.rss_mib))});
    rows.push_back({"PSS " + after + " [MiB]", panel_held.ok ? mib(panel_held.pss_mib) : "n/a",
                    "bare window " + (bare_held.ok ? mib(bare_held.pss_mib) : std::string("n/a")),
                    ratio(panel_held.pss_mib, bare_held.pss_mib), "<= 1.1x bare",
                    verdict(held_ok(panel_held.pss_mib, bare_held.pss_mib))});
    rows.push_back({"  private pages (Uss) of the same [MiB]", panel_held.ok ? mib(panel_held.uss_mib) : "n/a",
                    "bare window " + (bare_held.ok ? mib(bare_held.uss_mib) : std::string("n/a")),
                    ratio(panel_held.uss_mib, bare_held.uss_mib), "-", "-"});

    rows.push_back({"Per poll, Google Benchmark; median / p95 / max of " + std::to_string(s.micro_repetitions) +
                        " repetitions",
                    "", "", "", "", ""});
    // Looks a benchmark up by its run name, so the name passed here must match the one registered
    // in the benchmark program. Values are printed in whole nanoseconds.
    const auto micro_row = [&](const std::string& label, const std::string& name) {
        if (micro && micro->ns.contains(name)) {
            rows.push_back({label, three(micro->ns.at(name), 0), "-", "-", "-", "-"});
        } else {
            rows.push_back({label, "n/a (panel not built)", "-", "-", "-", "-"});
        }
    };
    micro_row("decode_status, 92-byte reply [ns CPU]", "DecodeStatus");
    micro_row("FloatToText, 36 captions [ns CPU]", "CaptionText36");

    print_table(rows);

    utsname u{};
    ::uname(&u);
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    std::printf("\nFloor: request 5 bytes, status reply %s bytes, acknowledgement %s bytes (as received), "
                "%d bits a byte at %d baud = %.3f ms a byte; status %.1f ms and command %.1f ms on the wire "
                "with the %d ms latency, both inside the %.0f ms reply window, so the window is the floor.\n",
                fixed(status_bytes, 0).c_str(), fixed(ack_bytes, 0).c_str(), s.bits_per_byte, s.baud, byte_ms,
                status_wire_ms, command_wire_ms, s.latency_ms, pause_ms);
    // The elapsed time runs from just before the first progress message, and so includes the held
    // windows, the start-ups and the micro-benchmarks.
    std::printf("Run: %s, %u cores, kernel %s, %.0f s in all%s.\n", date, std::thread::hardware_concurrency(),
                u.release,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                s.quick ? ", BENCH_QUICK (smoke run: too few repetitions to judge)" : "");
    return 0;
}
