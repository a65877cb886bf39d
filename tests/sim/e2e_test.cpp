// SPDX-License-Identifier: MIT
// The built simulator on its pseudo-terminal, driven by the panel's own device library and
// by hand, at real pacing.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <thread>

#include "device/Led_driver.h"
#include "sim/device.h"
#include "sim/faults.h"
#include "tests/sim/raw_port.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using sim_test::Raw_port;
using sim_test::SimProcess;

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Args = std::vector<std::string>;

// The constructor is given just the port number, so the path travels through the environment and
// must be set first. The last argument, 1, overwrites the path left by an earlier call. The
// variable belongs to the whole process, so each test connects anew to its own simulator.
std::unique_ptr<LED_Driver> connect(const std::string& path) {
    ::setenv("LEDPANEL_COM2", path.c_str(), 1);
    return std::make_unique<LED_Driver>(2);
}

// Signed, unlike the raw bytes, so that a forced power of -89, sent as 0xFFA7, compares equal to
// what the driver returns.
std::int16_t word(const Bytes& b, std::size_t at) {
    return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
}

// One status poll's results. Index 0 is channel 1, and the arrays start at zero, so a new object
// carries nothing over from an earlier poll.
struct Readings {
    std::int16_t volts[12] = {};
    std::int16_t currents[12] = {};
    std::int16_t powers[12] = {};
    bool read(LED_Driver& d) { return d.ReadStatus(volts, currents, powers); }
};

TEST(SimEndToEnd, CommandsAreAcknowledgedAndKept) {
    SimProcess sim({"--seed", "5"});
    const auto driver = connect(sim.path());
    struct Row {
        std::uint8_t code;
        std::int16_t value;
        bool acked;
    };
    // Order matters for the final state: the method goes to APC and back to ACC while both biases
    // are set. The last three rows are refused for an unknown code, a mask bit beyond channel 12
    // and a method that does not exist.
    const Row rows[] = {{7, 1, true},   {1, 1, true},       {5, 800, true},
                        {3, 250, true}, {6, 0x0805, true},  {1, 0, true},
                        {9, 0, false},  {6, 0x1000, false}, {1, 2, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(driver->Command(r.code, r.value), r.acked)
            << "code " << int(r.code) << " value " << r.value;
    }
    // Reflects the accepted rows alone; a refused mask of 0x1000 or method 2 would show here if it
    // had been stored.
    EXPECT_EQ(sim.state(), "method=ACC acc_bias=250 apc_bias=800 mask=0x0805 init=1");
    const std::string log = sim.log();
    // The hex lines pin the byte order on the wire: mask 0x0805 arrives as 05 08.
    for (const char* line :
         {"02 07 01 00 03  init -> ACK", "method APC -> ACK", "bias APC 800 -> ACK",
          "bias ACC 250 -> ACK", "02 06 05 08 03  mask 0x0805 -> ACK",
          "unknown code 0x09 value 0 -> NAK", "mask 0x1000 refused"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST(SimEndToEnd, StatusArrivesAsTheSimulatorReportsIt) {
    constexpr std::uint64_t kSeed = 42;
    SimProcess sim({"--seed", std::to_string(kSeed), "--set", "2=123,4567,-89"});
    const auto driver = connect(sim.path());
    // The same device replayed here says what each reply must carry, to the last bit of noise.
    sim::Device twin(kSeed);
    sim::Fault_injector twin_faults(kSeed);
    // The live command separates with spaces what the start option joins with "=" and commas. Both
    // take current, voltage, power in that order.
    ASSERT_TRUE(twin_faults.command("set 2 123 4567 -89").ok);
    // Each request goes to the simulator and to the twin in the same order. Leaving one out on
    // either side could put their states, and with them the expected replies, out of step.
    for (const sim::Request r :
         {sim::Request{7, 1}, sim::Request{1, 0}, sim::Request{3, 350}, sim::Request{6, 0x0807}}) {
        ASSERT_TRUE(driver->Command(r.code, r.value));
        twin.handle(r, twin_faults.faults());
    }
    // A second poll shows that both sides also move on alike after a reply, not merely that they
    // start alike.
    for (int poll = 0; poll < 2; ++poll) {
        Readings got;
        ASSERT_TRUE(got.read(*driver));
        const Bytes expected = twin.handle({0x10, -1}, twin_faults.faults()).bytes;
        for (int ch = 0; ch < 12; ++ch) {
            EXPECT_EQ(got.volts[ch], word(expected, 18 + 2 * ch)) << "channel " << ch + 1;
            EXPECT_EQ(got.currents[ch], word(expected, 42 + 2 * ch)) << "channel " << ch + 1;
            EXPECT_EQ(got.powers[ch], word(expected, 66 + 2 * ch)) << "channel " << ch + 1;
        }
        // Mask 0x0807 drives channels 1, 2, 3 and 12, so channel 1 runs at the ACC bias of 350
        // give or take the noise.
        EXPECT_NEAR(got.currents[0], 350, 1);
        // The option was 2=123,4567,-89: current first, so the 4567 is the voltage of channel 2,
        // at index 1.
        EXPECT_EQ(got.volts[1], 4567);
        EXPECT_EQ(got.currents[1], 123);
        EXPECT_EQ(got.powers[1], -89);
        EXPECT_EQ(got.currents[3], 0);  // not in the mask
    }
}

TEST(SimEndToEnd, FaultsAreFailuresToTheDriver) {
    SimProcess sim({});
    const auto driver = connect(sim.path());
    struct Row {
        const char* fault;
        bool command_ok;
        bool status_ok;
    };
    // Each row runs one command and one status poll, because several faults touch just one of
    // them: silent-status leaves commands working, and garbage spoils the acknowledgement but not
    // the status poll.
    const Row rows[] = {
        {"nak on", false, false},
        {"silent on", false, false},
        {"silent-status on", true, false},
        {"short-status 87", true, false},
        {"short-status 88", true, true},  // the shortest reply the driver takes
        {"flood 2000", false, false},
        {"garbage 3", false, true},  // shifted, yet long enough to pass for a status reply
        {"long-ack 30", true, true},
        {"normal", true, true},
    };
    for (const Row& r : rows) {
        // Undoes the previous row's fault before the next is set; otherwise the faults would add
        // up and a row would no longer test its own.
        ASSERT_FALSE(sim.live("normal").empty());
        ASSERT_FALSE(sim.live(r.fault).empty());
        Readings readings;
        EXPECT_EQ(driver->Command(6, 0x0001), r.command_ok) << r.fault;
        EXPECT_EQ(readings.read(*driver), r.status_ok) << r.fault;
    }
}

TEST(SimEndToEnd, StartOptionFaultsUntilTurnedOff) {
    SimProcess sim({"--nak"});
    const auto driver = connect(sim.path());
    // The refusal comes from the option, since the same request over the same connection succeeds
    // once the fault is off.
    EXPECT_FALSE(driver->Command(7, 1));
    sim.live("nak off");
    EXPECT_TRUE(driver->Command(7, 1));
}

struct PacingRow {
    Args args;
    std::chrono::microseconds at_least;  // latency + 92 bytes of 10 bits at 9600 baud
};

class SimPacing : public testing::TestWithParam<PacingRow> {};

TEST_P(SimPacing, StatusReplyTakesTheLineTime) {
    SimProcess sim(GetParam().args);
    Raw_port port(sim.path());
    ASSERT_TRUE(port.ok());
    // Taken before the write, so the span covers both the latency and the time the bytes need on
    // the line. The check on it is a lower bound alone, as a busy machine can make it longer but
    // not shorter.
    const auto start = std::chrono::steady_clock::now();
    port.write({0x02, 0x10, 0xFF, 0xFF, 0x03});
    const Bytes reply = port.read(92);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(reply.size(), 92u);
    EXPECT_GE(took, GetParam().at_least);
    EXPECT_EQ(reply[0], 0x02);
    EXPECT_EQ(reply[1], 0x10);
    EXPECT_EQ(word(reply, 2), 92);
    // The checksum is the low eight bits of the sum of bytes 1 to 89. It leaves out the leading
    // 0x02, itself and the closing 0x03.
    EXPECT_EQ(reply[90], std::accumulate(reply.begin() + 1, reply.begin() + 90, 0u) & 0xFF);
    EXPECT_EQ(reply[91], 0x03);
}

// 92 bytes of 10 bits are 920 bits, which at 9600 baud take 95,833 microseconds. The first row
// passes no option and so pins a default latency of 15 ms.
INSTANTIATE_TEST_SUITE_P(Latencies, SimPacing,
                         testing::Values(PacingRow{{}, 15ms + 95833us},
                                         PacingRow{{"--latency", "60"}, 60ms + 95833us}),
                         [](const auto& info) {
                             return info.index == 0 ? "default" : "latency_60";
                         });

struct ResyncRow {
    std::string name;
    // Zero is a case of its own: both frames then go out in a single write.
    std::chrono::milliseconds pause;  // between a torn frame and the next one
    Bytes reply;
};

class SimResync : public testing::TestWithParam<ResyncRow> {};

TEST_P(SimResync, TornFrameThenInit) {
    SimProcess sim({"--no-pacing"});
    Raw_port port(sim.path());
    const Bytes torn = {0x02, 0x01}, init = {0x02, 0x07, 0x01, 0x00, 0x03};
    if (GetParam().pause == 0ms) {
        Bytes both = torn;  // in one write, so no stall of this process can part them
        both.insert(both.end(), init.begin(), init.end());
        port.write(both);
    } else {
        port.write(torn);
        std::this_thread::sleep_for(GetParam().pause);
        // The silence counts as the simulator saw it, which on a busy machine may be later.
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        // Waits for the simulator's own log line instead of trusting the sleep. After 30 seconds
        // it goes on regardless, and the reply check below then decides.
        while (sim.log().find("partial frame dropped after silence") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(10ms);
        port.write(init);
    }
    const Bytes& want = GetParam().reply;
    EXPECT_EQ(port.read(want.size()), want);
    EXPECT_TRUE(port.read(1, 300ms).empty());  // nothing more
}

// In the second row the line carries 02 01 02 07 01 00 03. The first five bytes end in 01 instead
// of 03, so code 01 is refused. Reading resumes at the inner 02, where 02 07 01 00 03 is a whole
// init and gets its ACK.
INSTANTIATE_TEST_SUITE_P(
    Gaps, SimResync,
    testing::Values(
        // Silence ends the torn frame unanswered.
        ResyncRow{"after_silence", 300ms, {0x02, 0x06, 0x07, 0x03}},
        // Without it the five bytes are a frame without ETX: NAK, then the inner STX is found.
        ResyncRow{"back_to_back", 0ms, {0x02, 0x15, 0x01, 0x03, 0x02, 0x06, 0x07, 0x03}}),
    [](const auto& info) { return info.param.name; });

// User plus system time used so far, in clock ticks. The process must still exist: with no line to
// read, substr throws.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program name in parentheses and may itself hold spaces or brackets,
    // so parsing starts after the last one. Adding 2 skips the bracket and the space, which makes
    // field 3 the next to be read.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields 14 and 15 are utime and stime. They are read as text because field 3, the process
    // state, is a letter.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST(SimEndToEnd, SurvivesReopeningAndIdlesWithoutStdin) {
    SimProcess sim({"--no-pacing"}, /*stdin_null=*/true);
    for (int round = 0; round < 5; ++round) {
        // Lives for one round, so the terminal is closed and opened again each time while the
        // simulator keeps running.
        Raw_port port(sim.path());
        port.write({0x02, 0x07, 0x01, 0x00, 0x03});
        EXPECT_EQ(port.read(4), (Bytes{0x02, 0x06, 0x07, 0x03})) << "round " << round;
    }
    // Port closed, stdin at its end: the simulator must sleep, not spin.
    const long before = cpu_ticks(sim.pid());
    std::this_thread::sleep_for(1s);
    // With the usual 100 ticks a second, 20 ticks are a fifth of the time, while a spinning loop
    // would use about 100.
    EXPECT_LT(cpu_ticks(sim.pid()) - before, 20) << "clock ticks of CPU in one idle second";
    // Shows that the idle simulator still wakes up and answers when a client returns.
    Raw_port again(sim.path());
    again.write({0x02, 0x01, 0x01, 0x00, 0x03});
    EXPECT_EQ(again.read(4), (Bytes{0x02, 0x06, 0x01, 0x03}));
}

// Empty when the link cannot be read, so that comparing it with a terminal path fails.
std::string link_target(const std::string& link) {
    char buf[PATH_MAX];
    const auto n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

TEST(SimEndToEnd, LinkFollowsTheNewestSimulatorAndGoesWithIt) {
    // Declared before the simulators, so it is destroyed after them and the folder outlasts both
    // processes.
    const test_support::TempDir dir("sim-link");
    const std::string link = (dir / "ttyLED").string();

    auto first = std::make_unique<SimProcess>(std::vector<std::string>{"--link", link});
    EXPECT_EQ(link_target(link), first->path());
    // Starts while the first is still serving, so a symlink in use is replaced just like a stale
    // one.
    auto second = std::make_unique<SimProcess>(std::vector<std::string>{"--link", link});
    EXPECT_EQ(link_target(link), second->path());

    EXPECT_TRUE(connect(link)->Command(7, 1));
    // The driver was given the link and not a terminal path; the second simulator's log proves
    // where the command ended up.
    EXPECT_NE(second->log().find("init -> ACK"), std::string::npos);

    // By now the link leads to the second terminal, so the first must compare before removing and
    // leave it alone.
    EXPECT_EQ(first->stop(SIGINT), 0);
    EXPECT_EQ(link_target(link), second->path()) << "not the first one's to remove";
    EXPECT_EQ(second->stop(SIGTERM), 0);
    struct stat st {};
    // lstat again, since a link left dangling after the exit would look absent to stat.
    EXPECT_NE(::lstat(link.c_str(), &st), 0);
}

}  // namespace
