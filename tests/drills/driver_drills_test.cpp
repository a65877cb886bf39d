// SPDX-License-Identifier: MIT
// Fault drills for the device link: the real termios layer against the simulator on a
// pseudo-terminal, at the simulator's real 9600-baud pacing. Whatever the device or the line
// does, an exchange ends in a plain true or false, and a refused status reply changes nothing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "device/Led_driver.h"
#include "device/serial_port.h"
#include "tests/support/clock.h"
#include "tests/support/memory.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sim_test::SimProcess;
using test_support::cpu_seconds;
using Readings = std::array<std::int16_t, 12>;

class DriverDrill : public ::testing::Test {
protected:
    void SetUp() override {
        link_ = (dir_ / "ttyLED").string();
        ::setenv("LEDPANEL_COM2", link_.c_str(), 1);
    }
    void TearDown() override {
        sim_.reset();
        ::unsetenv("LEDPANEL_COM2");
    }

    void start_sim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--link", link_, "--seed", "7", "--set", "1=250,3312,827"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<SimProcess>(args);
    }

    // One poll: true when a reply was accepted; `v`, `c`, `p` as the driver left them.
    bool poll(LED_Driver& driver) { return driver.ReadStatus(v, c, p); }
    void mark() { v.fill(-7), c.fill(-7), p.fill(-7); }
    bool untouched() const {
        auto all = [](const Readings& a) {
            return std::all_of(a.begin(), a.end(), [](auto x) { return x == -7; });
        };
        return all(v) && all(c) && all(p);
    }

    test_support::TempDir dir_{"driver-drills"};
    std::string link_;
    std::unique_ptr<SimProcess> sim_;
    Readings v{}, c{}, p{};
};

struct FaultCase {
    const char* fault;  // live command
    const char* undo;
    bool command_acked;
    bool status_accepted;
};

TEST_F(DriverDrill, DeviceFaultsEndInPlainFailures) {
    const FaultCase cases[] = {
        {"silent on", "silent off", false, false},
        {"nak on", "nak off", false, false},
        {"silent-status on", "silent-status off", true, false},
        {"short-status 87", "short-status off", true, false},
        {"flood 2000", "flood off", false, false},
        {"long-ack 100", "long-ack off", true, true},
    };
    start_sim();
    LED_Driver driver(2);
    for (const auto& f : cases) {
        sim_->live(f.fault);
        EXPECT_EQ(driver.Command(6, 1), f.command_acked) << f.fault;
        mark();
        const bool accepted = poll(driver);
        EXPECT_EQ(accepted, f.status_accepted) << f.fault;
        if (accepted) {
            EXPECT_EQ(c[0], 250) << f.fault;
        } else {
            EXPECT_TRUE(untouched()) << f.fault << ": a refused reply changed the readings";
        }
        sim_->live(f.undo);
    }
    EXPECT_TRUE(driver.Command(6, 1)) << "the device answers again once the fault is gone";
    EXPECT_TRUE(poll(driver));
    EXPECT_EQ(v[0], 3312);
}

TEST_F(DriverDrill, DroppedRepliesFailOnlyTheirOwnExchange) {
    start_sim({"--drop-every", "3"});
    LED_Driver driver(2);
    int accepted = 0;
    for (int i = 0; i < 6; ++i) {
        mark();
        if (poll(driver)) {
            ++accepted;
            EXPECT_EQ(p[0], 827);
        } else {
            EXPECT_TRUE(untouched());
        }
    }
    EXPECT_EQ(accepted, 4);
}

TEST_F(DriverDrill, GarbageBeforeRepliesNeverCrashesOrOverruns) {
    start_sim({"--garbage", "40"});
    LED_Driver driver(2);
    for (int i = 0; i < 3; ++i) {
        driver.Command(6, 1);
        poll(driver);  // garbled but within bounds; what it shows is what the line carried
    }
    sim_->live("garbage off");
    // What the last polls had queued may still be on its way when the simulator runs late on a
    // busy machine: the poll it lands in reads it, and the next one starts on a flushed line.
    bool clean = false;
    for (int i = 0; i < 3 && !clean; ++i) clean = poll(driver) && c[0] == 250;
    EXPECT_TRUE(clean);
    EXPECT_EQ(c[0], 250);
}

TEST_F(DriverDrill, PulledLineFailsQuietlyAndComesBackUnderTheSameName) {
    start_sim();
    LED_Driver driver(2);
    ASSERT_TRUE(poll(driver));

    sim_->stop(SIGKILL);  // like a pulled adapter: the terminal hangs up, nothing is cleaned up
    fs::remove(link_);    // and its device name goes with it (else a reused terminal could answer)
    const double cpu_before = cpu_seconds();
    for (int i = 0; i < 4; ++i) {
        mark();
        EXPECT_FALSE(poll(driver));
        EXPECT_TRUE(untouched());
        EXPECT_FALSE(driver.Command(6, 1));
    }
    EXPECT_LT(cpu_seconds() - cpu_before, 0.4) << "eight failed exchanges must sleep, not spin";

    start_sim();  // the same link name leads to the new terminal
    EXPECT_TRUE(driver.Command(6, 1));
    EXPECT_TRUE(poll(driver));
    EXPECT_EQ(v[0], 3312);
    EXPECT_NE(sim_->log().find("mask 0x0001"), std::string::npos);
}

// 1,000 polls against the simulator; the driver allocates per exchange, and nothing of it
// may stay behind. The reply window ends as soon as the whole reply is waiting, so the run takes
// seconds, not minutes, and every poll is answered however slowly the machine runs.
class UntilTheReplyIsIn final : public serial::Library {
public:
    explicit UntilTheReplyIsIn(serial::Library& real) : real_(real) {}
    std::unique_ptr<serial::Port> open(std::uint16_t port, int* result) override {
        auto opened = real_.open(port, result);
        port_ = opened.get();
        return opened;
    }
    void pause(std::chrono::milliseconds) override {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (port_->input_count() < kStatusReply && std::chrono::steady_clock::now() < give_up)
            real_.pause(std::chrono::milliseconds(1));
    }

private:
    static constexpr int kStatusReply = 92;
    serial::Library& real_;
    serial::Port* port_ = nullptr;  // the driver's, which outlives its exchanges
};

TEST_F(DriverDrill, ThousandPollsLeaveMemoryWhereItWas) {
    start_sim({"--no-pacing"});
    UntilTheReplyIsIn line(serial::system_library());
    LED_Driver driver(2, line);
    const auto answered = [&](int polls) {
        int accepted = 0;
        for (int i = 0; i < polls; ++i) accepted += poll(driver);
        return accepted;
    };
    ASSERT_EQ(answered(100), 100) << "the simulator must answer";
    // The heap and the other private anonymous pages: what an allocation left behind keeps.
    // Pages of code and libraries come and go with the machine's other work.
    const long before = test_support::memory().anonymous_kib;
    const int accepted = answered(1000);
    const long after = test_support::memory().anonymous_kib;
    EXPECT_EQ(accepted, 1000) << "the polls must really have been answered";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(after - before, 64) << "anonymous memory grew by " << (after - before) << " KiB";
#else
    (void)before, (void)after;  // freed memory sits in quarantine; LeakSanitizer checks at exit
#endif
}

}  // namespace
