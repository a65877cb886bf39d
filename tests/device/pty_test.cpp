// The device link over a real pseudo-terminal: what reaches the wire, how the line is set,
// and what happens when the far end goes away and comes back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "device/Led_driver.h"
#include "device/serial_port.h"
#include "tests/support/clock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::cpu_seconds;
namespace fs = std::filesystem;

// The far end of the line: a pseudo-terminal master, reached by the panel through a link
// that can be pointed at a new terminal, like a re-plugged adapter under the same name.
class PtyPeer {
public:
    explicit PtyPeer(const fs::path& link) : link_(link) { plug(); }
    ~PtyPeer() { unplug(); }

    void plug() {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        ::close(slave);  // only the program under test holds the terminal side
        slave_path_ = name;
        const fs::path tmp = link_.string() + ".new";
        fs::remove(tmp);
        fs::create_symlink(slave_path_, tmp);
        fs::rename(tmp, link_);
    }

    // The terminal hangs up and its name goes with it, as a pulled adapter's does; a link left
    // behind could lead to a terminal some other program opens next.
    void unplug() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
            fs::remove(link_);
        }
    }

    // Reads one 5-byte request (waiting up to two seconds), then answers with `reply`.
    Bytes serve(const Bytes& reply) {
        Bytes got;
        while (got.size() < 5) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            std::uint8_t b[5];
            const ssize_t n = ::read(master_, b, 5 - got.size());
            if (n <= 0) break;
            got.insert(got.end(), b, b + n);
        }
        if (!reply.empty()) {
            EXPECT_EQ(::write(master_, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
        }
        return got;
    }

    void send(const Bytes& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    termios line() const {
        termios tio{};
        EXPECT_EQ(::tcgetattr(master_, &tio), 0);  // a master reports its terminal side's settings
        return tio;
    }

    const std::string& slave_path() const { return slave_path_; }

private:
    fs::path link_;
    int master_ = -1;
    std::string slave_path_;
};

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ledpanel-pty-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        link_ = dir_ / "ttyLED";
        peer_ = std::make_unique<PtyPeer>(link_);
        ::setenv("LEDPANEL_COM2", link_.c_str(), 1);
    }
    void TearDown() override {
        peer_.reset();
        ::unsetenv("LEDPANEL_COM2");
        fs::remove_all(dir_);
    }

    // Runs `exchange` while the peer answers one request with `reply`; returns what the peer read.
    template <typename F>
    Bytes exchange_with(const Bytes& reply, F exchange) {
        auto peer = std::async(std::launch::async, [&] { return peer_->serve(reply); });
        exchange();
        return peer.get();
    }

    fs::path dir_, link_;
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
    LED_Driver driver(2);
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
    LED_Driver driver(2);
    bool acked = false;
    Bytes wire = exchange_with({0x02, 0x06, 0x06, 0x03}, [&] { acked = driver.Command(6, 0x1311); });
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
    LED_Driver driver(2);
    const auto start = std::chrono::steady_clock::now();
    exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { driver.Command(7, 1); });
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(PtyTest, StaleBytesAreFlushedBeforeTheWrite) {
    LED_Driver driver(2);
    peer_->send({0x02, 0x06, 0x05, 0x03});  // a late ACK from some earlier exchange
    ::usleep(50 * 1000);                    // let it reach the terminal's input queue
    bool acked = true;
    exchange_with({}, [&] { acked = driver.Command(5, 250); });
    EXPECT_FALSE(acked) << "a stale ACK must not acknowledge a new command";
}

TEST_F(PtyTest, VanishedPeerFailsExchangesWithoutSpinning) {
    LED_Driver driver(2);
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
    EXPECT_EQ(serial::termios_library().input_count(2), serial::kHangup);
}

TEST_F(PtyTest, ReturnedLineIsReopenedWithItsSettings) {
    LED_Driver driver(2);
    peer_->unplug();
    EXPECT_FALSE(driver.Command(7, 1));
    EXPECT_FALSE(driver.Command(7, 1));
    peer_->plug();  // the same name now leads to a new terminal
    bool acked = false;
    const Bytes wire = exchange_with({0x02, 0x06, 0x07, 0x03}, [&] { acked = driver.Command(7, 1); });
    EXPECT_TRUE(acked);
    EXPECT_EQ(wire, (Bytes{0x02, 0x07, 0x01, 0x00, 0x03}));
    const termios tio = peer_->line();
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_lflag & ICANON, 0u);
}

TEST_F(PtyTest, PortClosedByTheProgramStaysClosed) {
    serial::Library& lib = serial::termios_library();
    ASSERT_EQ(lib.open(2), serial::kOk);
    ASSERT_EQ(lib.close(2), serial::kOk);
    EXPECT_EQ(lib.close(2), serial::kNotOpen);  // a second close is harmless
    const std::uint8_t frame[] = {0x02, 0x07, 0x01, 0x00, 0x03};
    EXPECT_EQ(lib.flush(2, serial::kFlushBoth), serial::kNotOpen);
    EXPECT_EQ(lib.write(2, frame, 5), serial::kNotOpen);
    EXPECT_EQ(lib.input_count(2), serial::kNotOpen);
    EXPECT_EQ(lib.set_line(2, serial::kBaud9600, serial::kMode8N1), serial::kNotOpen);
}

TEST_F(PtyTest, LineCodesOutsideTheTablesAreRefused) {
    serial::Library& lib = serial::termios_library();
    ASSERT_EQ(lib.open(2), serial::kOk);
    EXPECT_EQ(lib.set_line(2, 99, serial::kMode8N1), serial::kBadArgument);
    EXPECT_EQ(lib.set_line(2, 11, serial::kMode8N1), serial::kBadArgument);  // 7200: no such speed
    EXPECT_EQ(lib.set_line(2, serial::kBaud9600, 0x40), serial::kBadArgument);
    EXPECT_EQ(lib.set_line(2, serial::kBaud9600, 3 | (2 << 3)), serial::kBadArgument);
    EXPECT_EQ(lib.set_line(2, serial::kBaud9600, 3 | (3 << 3)), serial::kOk);  // 8E1
    // 8N2 at 19200 (a pseudo-terminal forces 8 bits and no parity, but keeps stop bits and speed).
    EXPECT_EQ(lib.set_line(2, 13, 3 | 4), serial::kOk);
    const termios tio = peer_->line();
    EXPECT_EQ(tio.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(lib.flush(2, 3), serial::kBadArgument);
    lib.close(2);
}

struct OpenCase {
    const char* what;
    std::string path;
    int result;
};

TEST_F(PtyTest, UnusablePathsAreFailedOpens) {
    const fs::path plain = dir_ / "plain-file";
    { std::FILE* f = std::fopen(plain.c_str(), "w"); std::fclose(f); }
    const OpenCase cases[] = {
        {"missing", (dir_ / "nothing-here").string(), serial::kNoDevice},
        {"regular file", plain.string(), serial::kNotTerminal},
        {"not a terminal device", "/dev/null", serial::kNotTerminal},
        {"a directory", dir_.string(), serial::kIoError},
    };
    for (const auto& c : cases) {
        ::setenv("LEDPANEL_COM5", c.path.c_str(), 1);
        EXPECT_EQ(serial::termios_library().open(5), c.result) << c.what;
        EXPECT_EQ(serial::termios_library().close(5), serial::kNotOpen) << c.what;
    }
    ::unsetenv("LEDPANEL_COM5");
    LED_Driver driver(5);  // falls back to /dev/ttyS4, present or not: must not crash
}

TEST_F(PtyTest, PortHeldElsewhereIsBusy) {
    LED_Driver first(2);
    ::setenv("LEDPANEL_COM3", link_.c_str(), 1);
    EXPECT_EQ(serial::termios_library().open(3), serial::kBusy);
    ::unsetenv("LEDPANEL_COM3");

    // Another process, too.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(serial::termios_library().open(2) == serial::kBusy ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PtyTest, PermissionDeniedIsAFailedOpen) {
    // Root opens anything; drop to an unprivileged user in a child to see the refusal.
    ASSERT_EQ(::chmod(peer_->slave_path().c_str(), 0600), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        if (::getuid() != 0) ::chmod(peer_->slave_path().c_str(), 0);
        ::_exit(serial::termios_library().open(2) == serial::kNoAccess ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
