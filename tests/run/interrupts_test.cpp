// SPDX-License-Identifier: MIT
// The ways out of a run and keeping the computer awake, with real signals raised in this process.
#include "run/interrupts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tests/support/temp_dir.h"
#endif

namespace {

using namespace std::chrono_literals;

// Counts `wake` calls, which come from the watcher's thread.
class Waker {
public:
    std::function<void()> callback() {
        return [this] {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++calls_;
            woken_.notify_all();
        };
    }
    // Generous: the watcher only has to be scheduled.
    bool wait_woken() {
        std::unique_lock<std::mutex> lock(mutex_);
        return woken_.wait_for(lock, 10s, [this] { return calls_ > 0; });
    }
    int calls() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    int calls_ = 0;
};

// What a KeepAwake says while it lives, and whether it held.
std::vector<std::string> keep_awake_says(bool* held) {
    std::vector<std::string> said;
    const run::KeepAwake awake([&](const std::string& line) { said.push_back(line); });
    *held = awake.Held();
    return said;
}

#ifndef _WIN32

std::atomic<int> g_handled{0};
extern "C" void record(int signal) { g_handled.store(signal); }

// The action for `signal` while it lives, put back after.
class Action {
public:
    Action(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal_, &action, &old_);
    }
    ~Action() { sigaction(signal_, &old_, nullptr); }
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

private:
    int signal_;
    struct sigaction old_ {};
};

void (*handler_of(int signal))(int) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

struct Way {
    int signal;
    const char* asked;
};

// Each way out is told by name and wakes the run once, however many follow; the process lives
// through them all; the handler that was there before is back after, and gets the next one.
TEST(InterruptsTest, EachSignalIsCaughtNamedAndWakesOnceThenTheOldHandlerIsBack) {
    for (const Way way : {Way{SIGTERM, "SIGTERM"}, Way{SIGHUP, "SIGHUP"}, Way{SIGINT, "Ctrl-C"}}) {
        SCOPED_TRACE(way.asked);
        const Action before(way.signal, record);
        g_handled.store(0);
        Waker waker;
        {
            run::Interrupts interrupts(waker.callback());
            EXPECT_EQ(interrupts.Asked(), "");
            ASSERT_EQ(raise(way.signal), 0);
            ASSERT_TRUE(waker.wait_woken());
            EXPECT_EQ(interrupts.Asked(), way.asked);
            // A second Ctrl-C while Stop goes out, and another signal besides.
            ASSERT_EQ(raise(way.signal), 0);
            ASSERT_EQ(raise(way.signal == SIGTERM ? SIGINT : SIGTERM), 0);
            EXPECT_EQ(interrupts.Asked(), way.asked);
        }  // the watcher has read every signal before it ends
        EXPECT_EQ(waker.calls(), 1);
        EXPECT_EQ(g_handled.load(), 0) << "the old handler ran while the run's were set";
        EXPECT_EQ(handler_of(way.signal), &record);
        ASSERT_EQ(raise(way.signal), 0);
        EXPECT_EQ(g_handled.load(), way.signal);
    }
}

// With no handler before (the usual start), the default action is back after.
TEST(InterruptsTest, TheDefaultActionsAreBackAfter) {
    const Action term(SIGTERM, SIG_DFL);
    const Action pipe(SIGPIPE, SIG_DFL);
    {
        Waker waker;
        run::Interrupts interrupts(waker.callback());
        EXPECT_NE(handler_of(SIGTERM), SIG_DFL);
        EXPECT_EQ(handler_of(SIGPIPE), SIG_IGN);
    }
    EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
    EXPECT_EQ(handler_of(SIGPIPE), SIG_DFL);
}

// A reader gone from a pipe we write to is a failed write while it lives, not the end of the
// process; after, the old action is back.
TEST(InterruptsTest, AWriteToAClosedPipeFailsWithEpipeInsteadOfEndingTheProcess) {
    const Action before(SIGPIPE, record);
    g_handled.store(0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    {
        Waker waker;
        run::Interrupts interrupts(waker.callback());
        errno = 0;
        EXPECT_EQ(write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        EXPECT_EQ(g_handled.load(), 0);
        EXPECT_EQ(interrupts.Asked(), "");
        EXPECT_EQ(waker.calls(), 0);
    }
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(g_handled.load(), SIGPIPE);
    close(ends[1]);
}

// Started under nohup, or as a background job of a script, SIGHUP and SIGINT are ignored: the run
// goes on through them as whoever started it meant. SIGTERM is caught all the same.
TEST(InterruptsTest, SignalsIgnoredAtTheStartStayIgnoredButSigterm) {
    const Action hup(SIGHUP, SIG_IGN);
    const Action intr(SIGINT, SIG_IGN);
    const Action term(SIGTERM, SIG_IGN);
    Waker waker;
    {
        run::Interrupts interrupts(waker.callback());
        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_EQ(raise(SIGINT), 0);
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
        EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
        ASSERT_EQ(raise(SIGTERM), 0);
        ASSERT_TRUE(waker.wait_woken());
        EXPECT_EQ(interrupts.Asked(), "SIGTERM");
    }
    EXPECT_EQ(waker.calls(), 1);
    EXPECT_EQ(handler_of(SIGTERM), SIG_IGN);
}

// DBUS_SYSTEM_BUS_ADDRESS set to `address` while it lives.
class SystemBus {
public:
    explicit SystemBus(const std::string& address) {
        const char* was = std::getenv(kName);
        if (was != nullptr) {
            old_ = was;
        }
        setenv(kName, address.c_str(), 1);
    }
    ~SystemBus() {
        if (old_) {
            setenv(kName, old_->c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

private:
    static constexpr const char* kName = "DBUS_SYSTEM_BUS_ADDRESS";
    std::optional<std::string> old_;
};

// No bus, and a bus that takes the connection and then says nothing (a stuck daemon): one line
// with the cause, nothing held, and the run is not kept waiting for it.
TEST(KeepAwakeTest, WithNoSystemBusOrASilentOneItSaysSoInOneLineAtOnce) {
    const test_support::TempDir dir("bus");
    const std::string silent = (dir / "silent").string();
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(silent.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, silent.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 4), 0);  // connections wait in the backlog, never answered

    struct Case {
        std::string address;
        std::string cause;
    };
    for (const Case& c :
         {Case{"unix:path=" + (dir / "none").string(), "no system bus (No such file or directory)"},
          Case{"unix:path=" + silent, "the system bus did not answer"}}) {
        SCOPED_TRACE(c.address);
        const SystemBus bus(c.address);
        const auto start = std::chrono::steady_clock::now();
        bool held = true;
        const std::vector<std::string> said = keep_awake_says(&held);
        // Generous; sd-bus's own wait for a silent bus is 90 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        EXPECT_FALSE(held);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind("cannot keep the computer from sleeping: " + c.cause, 0), 0u)
            << said[0];
    }
    close(listening);
}

#endif

// Wherever it runs: held, or one line saying why not.
TEST(KeepAwakeTest, HoldsOrSaysWhyNotInOneLine) {
    bool held = false;
    const std::vector<std::string> said = keep_awake_says(&held);
    if (held) {
        EXPECT_TRUE(said.empty());
    } else {
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind("cannot keep the computer from sleeping: ", 0), 0u) << said[0];
    }
}

}  // namespace
