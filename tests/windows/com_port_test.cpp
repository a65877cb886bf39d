// SPDX-License-Identifier: MIT
// The Windows build on a serial line: the cross-built serial layer and LED driver under Wine, on
// COM ports of a private prefix that lead to the simulator's terminal. What reached the wire is
// read from the simulator's log; what the program made of it, from the probe's answers.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/Led_driver.h"
#include "device/serial_port.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_prefix.h"

namespace {

using namespace std::chrono_literals;
using sim_test::SimProcess;
using windows_test::WinePrefix;
namespace fs = std::filesystem;

// The probe under Wine (tests/windows/com_probe.cpp), asked one command at a time.
class Probe {
public:
    explicit Probe(const WinePrefix& wine, std::map<std::string, std::string> env = {})
        : process_(launch(wine, std::move(env))) {}
    ~Probe() {
        process_.close_stdin();  // it ends at the end of its input, letting its ports go
        process_.wait();
    }

    // The answer to `command`; the report lines before it are kept in reports().
    std::string ask(const std::string& command) {
        if (!process_.write(command + "\n")) {
            return "(the probe is gone)";
        }
        for (;;) {
            // Generous: the first command waits for Wine to start.
            const std::optional<std::string> line = process_.line(60s);
            if (!line) {
                return "(no answer)";
            }
            if (line->rfind("report: ", 0) != 0) {
                return *line;
            }
            reports_.push_back(line->substr(8));
        }
    }

    const std::vector<std::string>& reports() const { return reports_; }

private:
    static test_support::Launch launch(const WinePrefix& wine,
                                       std::map<std::string, std::string> env) {
        test_support::Launch l = wine.launch({windows_test::required_env("LEDPANEL_COM_PROBE")});
        l.env = std::move(env);
        l.stdin_pipe = true;
        return l;
    }

    test_support::Process process_;
    std::vector<std::string> reports_;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ComPortTest : public ::testing::Test {
protected:
    // A simulator whose terminal stays at the same link across restarts, like a re-plugged adapter.
    std::unique_ptr<SimProcess> start_sim(const std::string& link_name,
                                          std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--link", (dir_ / link_name).string()});
        return std::make_unique<SimProcess>(args);
    }
    std::string link(const std::string& link_name) const { return (dir_ / link_name).string(); }

    test_support::TempDir dir_{"com"};
    WinePrefix wine_;
};

// Commands and status requests through the LED driver, as the panel makes them at start.
const std::vector<std::string> kSession = {
    "command d 7 1",    "command d 1 1", "command d 5 800", "command d 3 250",
    "command d 6 2053", "command d 9 0", "status d",        "status d",
};

// The same session through the Linux build's driver, answered as the probe answers.
std::vector<std::string> linux_session(const std::string& path) {
    const auto library = serial::make_system_library({{2, path}});
    LED_Driver driver(2, *library);
    std::vector<std::string> answers;
    for (const std::string& line : kSession) {
        std::istringstream in(line);
        std::string verb, name;
        int code = 0, value = 0;
        in >> verb >> name >> code >> value;
        if (verb == "command") {
            answers.push_back(
                driver.Command(static_cast<std::uint8_t>(code), static_cast<std::int16_t>(value))
                    ? "ack"
                    : "no ack");
            continue;
        }
        Readings r;
        std::string out = "failed";
        if (driver.ReadStatus(r)) {
            out = "ok";
            for (const auto* values : {&r.volts, &r.currents, &r.powers}) {
                for (const std::int16_t v : *values) out += " " + std::to_string(v);
            }
        }
        answers.push_back(out);
    }
    return answers;
}

TEST_F(ComPortTest, WireAndRepliesAreTheLinuxBuildsFrameForFrameWithTheReplyWindowBetween) {
    const auto on_windows = start_sim("ttyW", {"--seed", "7"});
    wine_.link_com(3, link("ttyW"));
    std::vector<std::string> windows_answers;
    {
        Probe probe(wine_);
        ASSERT_EQ(probe.ask("driver d 3"), "open");
        for (const std::string& line : kSession) windows_answers.push_back(probe.ask(line));
    }
    const auto on_linux = start_sim("ttyL", {"--seed", "7"});
    const std::vector<std::string> linux_answers = linux_session(on_linux->path());

    EXPECT_EQ(windows_answers, linux_answers);
    EXPECT_EQ(std::count(windows_answers.begin(), windows_answers.end(), "ack"), 5);
    EXPECT_EQ(windows_answers[6].rfind("ok ", 0), 0u) << windows_answers[6];

    const std::vector<sim_test::Request> wire = sim_test::RequestsIn(on_windows->log());
    ASSERT_EQ(wire.size(), kSession.size()) << on_windows->log();
    EXPECT_EQ(sim_test::FramesIn(on_windows->log()), sim_test::FramesIn(on_linux->log()));
    EXPECT_EQ(wire.front().frame, "02 07 01 00 03");
    EXPECT_EQ(wire.back().frame, "02 10 FF FF 03");
    // The simulator stamps a request when it has read it, to the millisecond, and on a busy
    // machine it may wake late for one request and not the next: a gap can look that much
    // shorter than the pause between them. Far less than a missing or shortened pause; and the
    // gaps together, which only the first stamp's lateness can shorten, are the whole windows.
    constexpr long kStampJitter = 50;  // ms
    const long window = SerialComm::kReplyWindow.count();
    for (std::size_t i = 1; i < wire.size(); ++i) {
        EXPECT_GE(wire[i].ms - wire[i - 1].ms, window - kStampJitter)
            << "before request " << i << "\n"
            << on_windows->log();
    }
    EXPECT_GE(wire.back().ms - wire.front().ms,
              static_cast<long>(wire.size() - 1) * window - kStampJitter)
        << on_windows->log();
}

TEST_F(ComPortTest, LineIsSetAsAskedWhileOpenAndGivenBackAsItWasOnClose) {
    const auto sim = start_sim("ttyS");
    wine_.link_com(3, link("ttyS"));
    // The line as seen from Linux. A pseudo-terminal keeps no data bits or parity of its own:
    // its speed, stop bits and flow control are what tell.
    const auto line = [&] {
        termios t{};
        const int fd = ::open(sim->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::tcgetattr(fd, &t);
        ::close(fd);
        return t;
    };
    // As another program left it: 2400 baud, two stop bits, RTS/CTS and XON/XOFF.
    termios before = line();
    ::cfsetspeed(&before, B2400);
    before.c_cflag |= CSTOPB | CRTSCTS;
    before.c_iflag |= IXON | IXOFF;
    const int fd = ::open(sim->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &before), 0);
    ::close(fd);

    Probe probe(wine_);
    ASSERT_EQ(probe.ask("driver d 3"), "open");
    const termios open = line();
    EXPECT_EQ(::cfgetospeed(&open), B9600);
    EXPECT_EQ(open.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF), 0u);

    ASSERT_EQ(probe.ask("close d"), "closed");
    const termios after = line();
    EXPECT_EQ(::cfgetospeed(&after), B2400);
    EXPECT_EQ(after.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
}

TEST_F(ComPortTest, APortHeldInThisProgramIsBusyForTheNewcomerAndTheHolderKeepsIt) {
    const auto sim = start_sim("ttyH");
    wine_.link_com(3, link("ttyH"));
    Probe probe(wine_);
    ASSERT_EQ(probe.ask("driver holder 3"), "open");
    EXPECT_EQ(probe.ask("port same 3"), "held by another program");         // the program's library
    EXPECT_EQ(probe.ask("port apart 3 apart"), "held by another program");  // a library of its own
    EXPECT_EQ(probe.ask("command holder 7 1"), "ack");
    EXPECT_EQ(probe.ask("status holder").rfind("ok ", 0), 0u);
    EXPECT_EQ(sim_test::FramesIn(sim->log()),
              (std::vector<std::string>{"02 07 01 00 03", "02 10 FF FF 03"}));

    // Once the holder lets go, a newcomer gets the port.
    probe.ask("close same");
    probe.ask("close apart");
    probe.ask("close holder");
    EXPECT_EQ(probe.ask("port later 3 apart"), "no error");
}

TEST_F(ComPortTest, APortHeldByAnotherProgramIsBusyUntilItLetsGoThenTheWaiterTakesIt) {
    const auto sim = start_sim("ttyH");
    wine_.link_com(3, link("ttyH"));
    Probe holder(wine_);
    Probe waiter(wine_);
    ASSERT_EQ(holder.ask("driver d 3"), "open");
    EXPECT_EQ(waiter.ask("driver d 3"), "cannot open \\\\.\\COM3: held by another program");
    EXPECT_EQ(waiter.ask("status d"), "failed");
    EXPECT_EQ(holder.ask("status d").rfind("ok ", 0), 0u);

    holder.ask("close d");
    EXPECT_EQ(waiter.ask("status d").rfind("ok ", 0), 0u);
    EXPECT_TRUE(contains(waiter.reports(), "\\\\.\\COM3 opened"));
    EXPECT_EQ(sim_test::FramesIn(sim->log()), (std::vector<std::string>(2, "02 10 FF FF 03")));
}

TEST_F(ComPortTest, AMissingPortIsUsedOnceItAppears) {
    Probe probe(wine_);
    EXPECT_EQ(probe.ask("driver d 4"), "cannot open \\\\.\\COM4: no such device");
    EXPECT_EQ(probe.ask("status d"), "failed");

    const auto sim = start_sim("ttyM");
    wine_.link_com(4, link("ttyM"));
    EXPECT_EQ(probe.ask("status d").rfind("ok ", 0), 0u);
    EXPECT_TRUE(contains(probe.reports(), "\\\\.\\COM4 opened"));
    EXPECT_EQ(sim_test::FramesIn(sim->log()), std::vector<std::string>{"02 10 FF FF 03"});
}

TEST_F(ComPortTest, AKilledSimulatorIsAHangUpAndItsReturnIsAReopen) {
    auto sim = start_sim("ttyK");
    wine_.link_com(3, link("ttyK"));
    Probe probe(wine_);
    ASSERT_EQ(probe.ask("driver d 3"), "open");
    EXPECT_EQ(probe.ask("status d").rfind("ok ", 0), 0u);

    // The adapter pulled: the simulator gets no chance to clean up, and its device node goes
    // (the stale link must not lead to a terminal another program gets meanwhile).
    sim->stop(SIGKILL);
    fs::remove(link("ttyK"));
    EXPECT_EQ(probe.ask("status d"), "failed");
    EXPECT_TRUE(contains(probe.reports(), "\\\\.\\COM3 hung up; trying again at each exchange"));
    EXPECT_EQ(probe.ask("status d"), "failed");  // still gone: tried again, and told only once

    sim = start_sim("ttyK");  // plugged back in: the same name, a new terminal
    EXPECT_EQ(probe.ask("status d").rfind("ok ", 0), 0u);
    EXPECT_EQ(probe.reports(),
              (std::vector<std::string>{"\\\\.\\COM3 hung up; trying again at each exchange",
                                        "\\\\.\\COM3 reopened"}));
    EXPECT_EQ(sim_test::FramesIn(sim->log()), std::vector<std::string>{"02 10 FF FF 03"});
}

struct UnusableCase {
    const char* what;
    std::string target;  // where COM5 leads; "" for nowhere
    const char* answer;
};

TEST_F(ComPortTest, UnusablePortsAreFailedOpensWithTheirCause) {
    std::ofstream(dir_ / "file") << "not a port\n";
    const UnusableCase cases[] = {
        {"no such port", "", "cannot open \\\\.\\COM5: no such device"},
        {"a link to nothing", (dir_ / "gone").string(), "cannot open \\\\.\\COM5: no such device"},
        {"a regular file", (dir_ / "file").string(), "cannot open \\\\.\\COM5: not a serial port"},
        {"a device that is not a serial port", "/dev/null",
         "cannot open \\\\.\\COM5: not a serial port"},
    };
    Probe probe(wine_);
    for (const UnusableCase& c : cases) {
        wine_.link_com(5, c.target);
        EXPECT_EQ(probe.ask("driver d 5"), c.answer) << c.what;
        probe.ask("close d");
    }
}

TEST_F(ComPortTest, ThePortsVariableAndANamedPortLeadToTheirComPort) {
    const auto sim = start_sim("ttyN");
    wine_.link_com(12, link("ttyN"));
    Probe probe(wine_, {{"LEDPANEL_COM2", "com12"}});
    ASSERT_EQ(probe.ask("driver by_variable 2"), "open");
    EXPECT_EQ(probe.ask("status by_variable").rfind("ok ", 0), 0u);
    probe.ask("close by_variable");
    // As --port names it: COM12 is reached only as \\.\COM12.
    ASSERT_EQ(probe.ask("driver by_name 6 COM12"), "open");
    EXPECT_EQ(probe.ask("status by_name").rfind("ok ", 0), 0u);
    EXPECT_EQ(probe.ask("driver missing 7 com9"), "cannot open \\\\.\\COM9: no such device");
    EXPECT_EQ(sim_test::FramesIn(sim->log()), (std::vector<std::string>(2, "02 10 FF FF 03")));
}

}  // namespace
