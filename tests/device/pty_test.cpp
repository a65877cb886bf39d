// SPDX-License-Identifier: MIT
// The device link over a real pseudo-terminal: what reaches the wire, how the line is set,
// and what happens when the far end goes away and comes back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/Led_driver.h"
#include "device/serial_port.h"
#include "tests/support/clock.h"
#include "tests/support/pty_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::cpu_seconds;
namespace fs = std::filesystem;

using pty_test::PtyPeer;

// Opens port `number` of `lib`; the result of the open goes to *result.
std::unique_ptr<serial::Port> open_port(serial::Library& lib, std::uint16_t number, int* result) {
    return lib.open(number, result);
}

// The system library, but a reply window the test has announced a reply for ends only once the
// whole reply is waiting (a minute at most): the peer's thread may be slow to answer on a busy
// machine. The window itself is slept first, whole: it stays the lower bound.
class PeerPaced final : public serial::Library {
public:
    explicit PeerPaced(serial::Library& real) : real_(&real) {}
    void wrap(serial::Library& real) { real_ = &real; }
    std::unique_ptr<serial::Port> open(std::uint16_t number, int* result) override {
        auto port = real_->open(number, result);
        port_ = port.get();
        return port;
    }
    void pause(std::chrono::milliseconds duration) override {
        real_->pause(duration);
        const int wanted = static_cast<int>(expected.exchange(0));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (wanted > 0 && port_->input_count() < wanted &&
               std::chrono::steady_clock::now() < give_up)
            real_->pause(std::chrono::milliseconds(1));
    }
    // The last port opened through it, while its holder lives.
    serial::Port& port() { return *port_; }

    std::atomic<std::size_t> expected{0};  // bytes of the reply the next window waits for

private:
    serial::Library* real_;
    serial::Port* port_ = nullptr;
};

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        link_ = dir_ / "ttyLED";
        peer_ = std::make_unique<PtyPeer>(link_);
        ::setenv("LEDPANEL_COM2", link_.c_str(), 1);
    }
    void TearDown() override {
        peer_.reset();
        ::unsetenv("LEDPANEL_COM2");
    }

    // Runs `exchange` while the peer answers one request with `reply`; returns what the peer read.
    template <typename F>
    Bytes exchange_with(const Bytes& reply, F exchange) {
        line_.expected = reply.size();
        auto peer = std::async(std::launch::async, [&] { return peer_->serve(reply); });
        exchange();
        return peer.get();
    }

    test_support::TempDir dir_{"pty"};
    PeerPaced line_{serial::system_library()};  // for the drivers the peer answers
    fs::path link_;
    std::unique_ptr<PtyPeer> peer_;
};

Bytes status_reply(std::int16_t first_volt) {
    Bytes r(92, 0);
    r[0] = 0x02, r[1] = 0x10;
    r[18] = static_cast<std::uint8_t>(first_volt & 0xFF);
    r[19] = static_cast<std::uint8_t>((first_volt >> 8) & 0xFF);
    // Bytes a cooked line would eat or rewrite: CR, XON, XOFF, ^C, DEL.
    const std::uint8_t awkward[] = {0x0D, 0x11, 0x13, 0x03, 0x7F, 0x0A};
    for (int i = 0; i < 6; ++i) r[42 + 2 * i] = awkward[i];
    r[91] = 0x03;
    return r;
}

TEST_F(PtyTest, LineIsRaw9600EightNoneOne) {
    LED_Driver driver(2, line_);
    const termios tio = peer_->line();
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(::cfgetispeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST_F(PtyTest, FramesReachTheWireExactlyAndRepliesComeBackIntact) {
    LED_Driver driver(2, line_);
    bool acked = false;
    Bytes wire =
        exchange_with({0x02, 0x06, 0x06, 0x03}, [&] { acked = driver.Command(6, 0x1311); });
    EXPECT_TRUE(acked);
    EXPECT_EQ(wire, (Bytes{0x02, 0x06, 0x11, 0x13, 0x03}));  // XON/XOFF values pass untouched

    wire = exchange_with({0x02, 0x15, 0x01, 0x03}, [&] { acked = driver.Command(1, 0); });
    EXPECT_FALSE(acked);
    EXPECT_EQ(wire, (Bytes{0x02, 0x01, 0x00, 0x00, 0x03}));

    std::int16_t v[12] = {}, c[12] = {}, p[12] = {};
    bool ok = false;
    wire = exchange_with(status_reply(-1000), [&] { ok = driver.ReadStatus(v, c, p); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(wire, (Bytes{0x02, 0x10, 0xFF, 0xFF, 0x03}));
    EXPECT_EQ(v[0], -1000);
    EXPECT_EQ((std::vector<std::int16_t>(c, c + 6)),
              (std::vector<std::int16_t>{0x0D, 0x11, 0x13, 0x03, 0x7F, 0x0A}));
}

TEST_F(PtyTest, ExchangeWaitsAtLeastTheReplyWindow) {
    LED_Driver driver(2, line_);
    const auto start = std::chrono::steady_clock::now();
    exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { driver.Command(7, 1); });
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(PtyTest, StaleBytesAreFlushedBeforeTheWrite) {
    LED_Driver driver(2, line_);
    peer_->send({0x02, 0x06, 0x05, 0x03});  // a late ACK from some earlier exchange
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (line_.port().input_count() < 4 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(line_.port().input_count(), 4) << "it reached the terminal's input queue";
    bool acked = true;
    exchange_with({}, [&] { acked = driver.Command(5, 250); });
    EXPECT_FALSE(acked) << "a stale ACK must not acknowledge a new command";
}

TEST_F(PtyTest, VanishedPeerFailsExchangesWithoutSpinning) {
    LED_Driver driver(2, line_);
    peer_->unplug();
    std::int16_t v[12] = {1}, c[12] = {2}, p[12] = {3};
    const double cpu_before = cpu_seconds();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(driver.Command(6, 1));
        EXPECT_FALSE(driver.ReadStatus(v, c, p));
    }
    // Six exchanges sleep 1.2 s in all; a loop retrying the dead line would burn most of it.
    EXPECT_LT(cpu_seconds() - cpu_before, 0.3);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(driver.PortProblem(), link_.string() + " hung up; trying again at each exchange");
}

TEST_F(PtyTest, ReturnedLineIsReopenedWithItsSettings) {
    LED_Driver driver(2, line_);
    peer_->unplug();
    EXPECT_FALSE(driver.Command(7, 1));
    EXPECT_FALSE(driver.Command(7, 1));
    peer_->plug();  // the same name now leads to a new terminal
    bool acked = false;
    const Bytes wire =
        exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { acked = driver.Command(7, 1); });
    EXPECT_TRUE(acked);
    EXPECT_EQ(wire, (Bytes{0x02, 0x07, 0x01, 0x00, 0x03}));
    const termios tio = peer_->line();
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_lflag & ICANON, 0u);
}

TEST_F(PtyTest, ClosingGivesTheLineBackTheSettingsItHad) {
    const termios before = peer_->line();
    ASSERT_NE(before.c_lflag & ECHO, 0u)
        << "a fresh terminal echoes: the check below would prove nothing";
    {
        LED_Driver driver(2, line_);
        EXPECT_EQ(peer_->line().c_lflag & ECHO, 0u);
    }
    const termios after = peer_->line();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

TEST_F(PtyTest, LineCodesOutsideTheTablesAreRefused) {
    int opened = serial::kIoError;
    const auto port = open_port(serial::system_library(), 2, &opened);
    ASSERT_EQ(opened, serial::kOk);
    EXPECT_EQ(port->set_line(99, serial::kMode8N1), serial::kBadArgument);
    EXPECT_EQ(port->set_line(11, serial::kMode8N1), serial::kBadArgument);  // 7200: no such speed
    EXPECT_EQ(port->set_line(serial::kBaud9600, 0x40), serial::kBadArgument);
    EXPECT_EQ(port->set_line(serial::kBaud9600, 3 | (2 << 3)), serial::kBadArgument);
    EXPECT_EQ(port->set_line(serial::kBaud9600, 3 | (3 << 3)), serial::kOk);  // 8E1
    // 8N2 at 19200 (a pseudo-terminal forces 8 bits and no parity, but keeps stop bits and speed).
    EXPECT_EQ(port->set_line(13, 3 | 4), serial::kOk);
    const termios tio = peer_->line();
    EXPECT_EQ(tio.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(port->flush(3), serial::kBadArgument);
}

struct OpenCase {
    const char* what;
    std::string path;
    int result;
};

TEST_F(PtyTest, UnusablePathsAreFailedOpens) {
    const fs::path plain = dir_ / "plain-file";
    {
        std::FILE* f = std::fopen(plain.c_str(), "w");
        std::fclose(f);
    }
    const OpenCase cases[] = {
        {"missing", (dir_ / "nothing-here").string(), serial::kNoDevice},
        {"regular file", plain.string(), serial::kNotTerminal},
        {"not a terminal device", "/dev/null", serial::kNotTerminal},
        {"a directory", dir_.string(), serial::kIoError},
    };
    for (const auto& c : cases) {
        ::setenv("LEDPANEL_COM5", c.path.c_str(), 1);
        int opened = serial::kOk;
        const auto port = open_port(serial::system_library(), 5, &opened);
        EXPECT_EQ(opened, c.result) << c.what;
        EXPECT_EQ(port->status().state, serial::State::kWanted) << c.what;
        EXPECT_EQ(port->input_count(), c.result) << c.what << ": a port not open answers with why";
    }
    ::unsetenv("LEDPANEL_COM5");
    LED_Driver driver(5);  // falls back to /dev/ttyS4, present or not: must not crash
}

// Writes the init frame through `port` and tells whether the peer got it.
bool reaches_the_peer(serial::Port& port, PtyPeer& peer) {
    const std::uint8_t frame[] = {0x02, 0x07, 0x01, 0x00, 0x03};
    if (port.flush(serial::kFlushBoth) != serial::kOk || port.write(frame, 5) != 5) return false;
    return peer.request() == Bytes(frame, frame + 5);
}

TEST_F(PtyTest, APortHeldHereOrElsewhereIsBusyForTheNewcomerAndTheHolderKeepsIt) {
    serial::Library& lib = serial::system_library();
    int opened = serial::kIoError;
    const auto holder = open_port(lib, 2, &opened);
    ASSERT_EQ(opened, serial::kOk);
    ::setenv("LEDPANEL_COM3", link_.c_str(), 1);
    const struct {
        const char* what;
        std::uint16_t number;
    } newcomers[] = {{"the same port number", 2}, {"another number for the same device", 3}};
    for (const auto& c : newcomers) {
        int refused = serial::kOk;
        open_port(lib, c.number, &refused).reset();  // refused, then let go
        EXPECT_EQ(refused, serial::kBusy) << c.what;
        EXPECT_TRUE(reaches_the_peer(*holder, *peer_))
            << c.what << ": the newcomer disturbed the holder";
    }
    ::unsetenv("LEDPANEL_COM3");

    // Another process, too.
    const pid_t child = ::fork();
    if (child == 0) {
        int result = serial::kOk;
        open_port(serial::system_library(), 2, &result);
        ::_exit(result == serial::kBusy ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PtyTest, ANewcomerRefusedInThisProgramGetsThePortOnceTheHolderLetsGo) {
    serial::Library& lib = serial::system_library();
    int opened = serial::kIoError;
    auto holder = open_port(lib, 2, &opened);
    ASSERT_EQ(opened, serial::kOk);
    const auto newcomer = open_port(lib, 2, &opened);
    ASSERT_EQ(opened, serial::kBusy);
    EXPECT_EQ(newcomer->reconnect(), serial::kBusy);
    holder.reset();
    EXPECT_EQ(newcomer->reconnect(), serial::kOk);
    EXPECT_TRUE(reaches_the_peer(*newcomer, *peer_));
}

TEST_F(PtyTest, ThreadsOpenAndCloseTheirOwnPortsOfOneLibrary) {
    // Under ThreadSanitizer this is the check that the table of held ports is shared safely.
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<PtyPeer>> peers;
    for (int t = 0; t < kThreads; ++t) {
        const fs::path link = dir_ / ("tty" + std::to_string(t));
        peers.push_back(std::make_unique<PtyPeer>(link));
    }
    std::map<std::uint16_t, std::string> names;
    for (int t = 0; t < kThreads; ++t)
        names[static_cast<std::uint16_t>(10 + t)] = (dir_ / ("tty" + std::to_string(t))).string();
    const auto lib = serial::make_system_library(names);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                int result = serial::kIoError;
                const auto port = lib->open(static_cast<std::uint16_t>(10 + t), &result);
                if (result != serial::kOk || port->flush(serial::kFlushBoth) != serial::kOk)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST_F(PtyTest, EachChangeOfAPortsStateIsToldOnceWithItsPath) {
    std::vector<std::string> told;
    std::mutex mutex;
    const auto lib =
        serial::make_system_library({{2, link_.string()}}, [&](const std::string& line) {
            const std::lock_guard lock(mutex);
            told.push_back(line);
        });
    peer_->unplug();
    line_.wrap(*lib);
    LED_Driver driver(2, line_);
    EXPECT_FALSE(driver.Command(7, 1));  // still missing: nothing more to tell
    peer_->plug();
    exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { EXPECT_TRUE(driver.Command(7, 1)); });
    peer_->unplug();
    EXPECT_FALSE(driver.Command(7, 1));
    EXPECT_FALSE(driver.Command(7, 1));  // still gone: nothing more to tell
    peer_->plug();
    exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { EXPECT_TRUE(driver.Command(7, 1)); });
    const std::string path = link_.string();
    EXPECT_EQ(told, (std::vector<std::string>{
                        "cannot open " + path + ": no such device",
                        path + " opened",
                        path + " hung up; trying again at each exchange",
                        path + " reopened",
                    }));
}

TEST_F(PtyTest, PermissionDeniedIsAFailedOpen) {
    // Root opens anything; drop to an unprivileged user in a child to see the refusal.
    ASSERT_EQ(::chmod(peer_->slave_path().c_str(), 0600), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        if (::getuid() != 0) ::chmod(peer_->slave_path().c_str(), 0);
        int result = serial::kOk;
        open_port(serial::system_library(), 2, &result);
        ::_exit(result == serial::kNoAccess ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A reply that straddles the reply window: the exchange is judged on the part that made the
// window, and the rest, arriving later, must not reach the next exchange.
struct StraddleCase {
    const char* what;
    bool status;  // a status request, else command 7
    Bytes reply;
    std::size_t in_window;  // bytes sent at once; the rest well after the window
    bool accepted;
};

TEST_F(PtyTest, ReplyStraddlingTheWindowIsJudgedOnWhatArrivedAndItsRestIsFlushed) {
    const StraddleCase cases[] = {
        {"status reply, 60 of 92 bytes in time: too short", true, status_reply(-1000), 60, false},
        {"ACK whose byte 1 came in time", false, {0x02, 0x06, 0x07, 0x03}, 2, true},
        {"ACK whose byte 1 came late", false, {0x02, 0x06, 0x07, 0x03}, 1, false},
    };
    LED_Driver driver(2, line_);
    for (const auto& c : cases) {
        const Bytes early(c.reply.begin(), c.reply.begin() + c.in_window);
        const Bytes late(c.reply.begin() + c.in_window, c.reply.end());
        line_.expected = early.size();  // the window ends with the early part in, not before
        auto peer = std::async(std::launch::async, [&] {
            const Bytes got = peer_->request();
            peer_->send(early);
            return got;
        });
        std::int16_t v[12] = {1}, cur[12] = {2}, p[12] = {3};
        const bool accepted = c.status ? driver.ReadStatus(v, cur, p) : driver.Command(7, 1);
        EXPECT_EQ(peer.get().size(), 5u) << c.what;
        EXPECT_EQ(accepted, c.accepted) << c.what;
        EXPECT_EQ(v[0], 1) << c.what << ": a refused reply changed the readings";

        // The rest comes after the window, and is waiting on the line when the next exchange
        // starts.
        peer_->send(late);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (line_.port().input_count() < static_cast<int>(late.size()) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(line_.port().input_count(), static_cast<int>(late.size())) << c.what;
        bool acked = false;
        const Bytes wire =
            exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { acked = driver.Command(7, 1); });
        EXPECT_EQ(wire, (Bytes{0x02, 0x07, 0x01, 0x00, 0x03})) << c.what;
        EXPECT_TRUE(acked) << c.what << ": the late bytes were read as the next reply";
    }
}

TEST_F(PtyTest, LineThatTakesNoBytesTimesTheWriteOutAndTheExchangeFails) {
    peer_->hold_output(true);  // the line takes nothing: flow held off
    // A generous bound: a write timeout and a reply window, or a hang. A call that hangs gets
    // the line back, so the test ends.
    auto ends = [&](auto& call) {
        const bool ended = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!ended) peer_->hold_output(false);
        return ended;
    };

    {
        int opened = serial::kIoError;
        const auto port = open_port(serial::system_library(), 2, &opened);
        ASSERT_EQ(opened, serial::kOk);
        ASSERT_EQ(port->flush(serial::kFlushBoth), serial::kOk);
        const std::uint8_t frame[] = {0x02, 0x07, 0x01, 0x00, 0x03};
        const auto start = std::chrono::steady_clock::now();
        auto write = std::async(std::launch::async, [&] { return port->write(frame, 5); });
        ASSERT_TRUE(ends(write)) << "write hung on a line that takes no bytes";
        EXPECT_EQ(write.get(), serial::kTimeout);
        EXPECT_GE(std::chrono::steady_clock::now() - start, serial::kWriteTimeout);
    }

    LED_Driver driver(2, line_);
    auto exchange = std::async(std::launch::async, [&] { return driver.Command(7, 1); });
    ASSERT_TRUE(ends(exchange)) << "the exchange hung on a line that takes no bytes";
    EXPECT_FALSE(exchange.get());
    EXPECT_TRUE(peer_->request(std::chrono::milliseconds(100)).empty());

    peer_->hold_output(false);  // the line moves again: the port is still good
    bool acked = false;
    const Bytes wire =
        exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { acked = driver.Command(7, 1); });
    EXPECT_TRUE(acked);
    EXPECT_EQ(wire, (Bytes{0x02, 0x07, 0x01, 0x00, 0x03}));
}

// A port that could not be opened when the program started is opened by the first exchange
// after it becomes free, with the program's line settings.
struct LateOpenCase {
    const char* what;
    int refused;  // what the port reports while it cannot be opened
    std::function<void()> block, free;
};

TEST_F(PtyTest, PortThatCouldNotBeOpenedIsUsedOnceItIsFree) {
    int holder = -1;
    const LateOpenCase cases[] = {
        {"missing", serial::kNoDevice, [&] { peer_->unplug(); }, [&] { peer_->plug(); }},
        {"held by another program", serial::kBusy,
         [&] {
             peer_->unplug();
             peer_->plug();  // a terminal nobody has set up yet
             holder = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
         },
         [&] { ::close(holder); }},
    };
    for (const auto& c : cases) {
        c.block();
        LED_Driver driver(2, line_);
        const std::string refused = serial::report_cannot_open(link_.string(), c.refused);
        EXPECT_EQ(driver.PortProblem(), refused) << c.what;
        EXPECT_FALSE(driver.Command(7, 1)) << c.what;
        EXPECT_EQ(driver.PortProblem(), refused)
            << c.what << ": still wanted after a failed exchange";

        c.free();
        EXPECT_TRUE(peer_->request(std::chrono::milliseconds(50)).empty())
            << c.what << ": written while refused";
        const termios fresh = peer_->line();
        ASSERT_NE(::cfgetospeed(&fresh), B9600)
            << c.what << ": the check below would prove nothing";

        bool acked = false;
        const Bytes wire =
            exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { acked = driver.Command(7, 1); });
        EXPECT_TRUE(acked) << c.what;
        EXPECT_EQ(wire, (Bytes{0x02, 0x07, 0x01, 0x00, 0x03})) << c.what;
        const termios tio = peer_->line();  // the settings given before the port could be opened
        EXPECT_EQ(::cfgetospeed(&tio), B9600) << c.what;
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8)) << c.what;
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.what;
        EXPECT_EQ(tio.c_cc[VMIN], 0) << c.what;
    }
}

}  // namespace
