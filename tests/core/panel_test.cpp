// SPDX-License-Identifier: MIT
// The panel core without any window: what each action sends, what the window is told to show,
// and how answers come back to the window's thread.
#include "core/panel.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/readings_log.h"
#include "tests/core/fake_view.h"
#include "tests/support/fake_serial.h"
#include "tests/support/temp_dir.h"
#include "text/error.h"

namespace {

using coretest::FakeView;
using fake::Bytes;
using namespace std::chrono_literals;

// The value goes out low byte first between the bytes 0x02 and 0x03: a bias of 250 is 0x00FA and
// gives 02 05 FA 00 03 under code 0x05. The expected frames below are written in that order, so
// 0x0805 reads as 0x05, 0x08.
Bytes Frame(std::uint8_t code, std::uint8_t low, std::uint8_t high) {
    return {0x02, code, low, high, 0x03};
}
const Bytes kStatusRequest = Frame(0x10, 0xFF, 0xFF);
// The method frame fixes the code of the bias frame after it: 0x03 follows ACC and 0x05 follows
// APC, as the Setup cases below expect.
const Bytes kAcc = Frame(0x01, 0x00, 0x00);
const Bytes kApc = Frame(0x01, 0x01, 0x00);

// Each test drives the panel directly and plays the window's event loop itself: actions queue
// frames, and Settle lets the device thread answer and hands the answers to the panel on the
// test's thread. Nothing is polled unless the test calls PollTick.
class PanelCore : public ::testing::Test {
protected:
    void SetUp() override { Make(); }
    void Make(std::unique_ptr<ReadingsLog> log = nullptr) {
        // The old panel goes before the new one is built; make_unique alone would construct the
        // second while the first was still using the same line and view. The view is not renewed,
        // so what it recorded or was set to under an earlier panel stays.
        panel.reset();
        panel = std::make_unique<core::Panel>(view, line, std::move(log));
        Show();
    }
    void Make(core::Panel::Consumers consumers) {
        panel.reset();
        panel = std::make_unique<core::Panel>(view, line, std::move(consumers));
        Show();
    }
    // FormShow sends an init frame of its own. It is settled and then dropped from the record, so
    // that writes() holds just the frames the test caused.
    void Show() {
        panel->FormShow();
        view.Settle(*panel);
        line.clear_calls();
    }
    void Settle() { view.Settle(*panel); }
    // Each value differs by channel and by quantity, so a swapped index shows in the result. With
    // base 5, channel 12 has current 366, voltage 3016 mV and power 1016. A size under 92 cuts the
    // reply short at its end, where channel 12's power is.
    void QueueStatus(std::size_t size = 92, std::int16_t base = 0) {
        std::int16_t v[12], c[12], p[12];
        for (int i = 0; i < 12; ++i) {
            v[i] = static_cast<std::int16_t>(3000 + base + i);
            c[i] = static_cast<std::int16_t>(350 + base + i);
            p[i] = static_cast<std::int16_t>(1000 + base + i);
        }
        line.replies.push_back(fake::status_reply(v, c, p, size));
    }

    fake::SerialLine line;
    FakeView view;
    // Declared last and so destroyed first: the panel is built on the line and the view above and
    // must not outlive them.
    std::unique_ptr<core::Panel> panel;
};

TEST_F(PanelCore, ShowSendsTheInitCommandAndClearsTheMask) {
    // A line and a view of its own, since the fixture has already shown its panel and cleared the
    // init frame from the record.
    fake::SerialLine fresh;
    FakeView v;
    core::Panel p(v, fresh);
    p.FormShow();
    v.Settle(p);
    EXPECT_EQ(fresh.writes(), std::vector<Bytes>{Frame(0x07, 0x01, 0x00)});
    EXPECT_EQ(p.ChannelMask, 0);
    for (const std::string& caption : p.Shown().text) EXPECT_EQ(caption, "21.4");
}

// One row of the table below: what the operator does, the exact frames that must reach the line in
// that order, and whether the view is polling afterwards.
struct ActionCase {
    const char* what;
    std::function<void(core::Panel&, FakeView&)> act;
    std::vector<Bytes> frames;
    bool polling;
};

// Channels count from 1 as on the panel, the array from 0. The ticks are replaced, not added to,
// so Check(v, {1}) after Check(v, {1, 3}) unticks channel 3.
void Check(FakeView& v, std::initializer_list<int> channels) {
    v.checked = {};
    for (int n : channels) v.checked[n - 1] = true;
}
// The panel reads both fields from the view when Setup is applied. Method 0 is ACC and 1 is APC;
// -1, nothing chosen, is sent as APC too.
void SetupWith(core::Panel& p, FakeView& v, int method, const char* bias) {
    v.method = method;
    v.bias = bias;
    p.ApplySetup();
}

TEST_F(PanelCore, EachActionSendsItsFramesInOrder) {
    // A bias may be decimal, or hexadecimal after a dollar sign, and its low 16 bits are sent: -1,
    // 65535 and $FFFFFFFF all give FF FF, and -32768 is 0x8000 and gives 00 80.
    const ActionCase cases[] = {
        {"start with channels 1 and 3",
         [](auto& p, auto& v) {
             Check(v, {1, 3});
             p.Start();
         },
         {Frame(0x06, 0x05, 0x00)},
         true},
        {"start with channels 1, 3 and 12",
         [](auto& p, auto& v) {
             // Channel n is bit n - 1 of the mask: 1, 3 and 12 set bits 0, 2 and 11, which is
             // 0x0805, sent as 05 08.
             Check(v, {1, 3, 12});
             p.Start();
         },
         {Frame(0x06, 0x05, 0x08)},
         true},
        {"start with nothing checked",
         [](auto& p, auto&) { p.Start(); },
         {Frame(0x06, 0x00, 0x00)},
         true},
        {"unchecking after stop keeps the mask",
         [](auto& p, auto& v) {
             Check(v, {1, 3});
             p.Start();
             p.Stop();
             // Channel 3 is unticked here, yet the last Start sends 0x0005 again: neither the zero
             // frame of Stop nor the missing tick takes a channel out of the mask.
             Check(v, {1});
             p.Start();
         },
         {Frame(0x06, 0x05, 0x00), Frame(0x06, 0x00, 0x00), Frame(0x06, 0x05, 0x00)},
         true},
        {"stop sends mask 0",
         [](auto& p, auto& v) {
             Check(v, {2});
             p.Start();
             p.Stop();
         },
         {Frame(0x06, 0x02, 0x00), Frame(0x06, 0x00, 0x00)},
         false},
        {"APC 250",
         [](auto& p, auto& v) { SetupWith(p, v, 1, "250"); },
         {kApc, Frame(0x05, 0xFA, 0x00)},
         false},
        {"ACC $FA",
         [](auto& p, auto& v) { SetupWith(p, v, 0, "$FA"); },
         {kAcc, Frame(0x03, 0xFA, 0x00)},
         false},
        {"ACC -1",
         [](auto& p, auto& v) { SetupWith(p, v, 0, "-1"); },
         {kAcc, Frame(0x03, 0xFF, 0xFF)},
         false},
        {"ACC $FFFFFFFF",
         [](auto& p, auto& v) { SetupWith(p, v, 0, "$FFFFFFFF"); },
         {kAcc, Frame(0x03, 0xFF, 0xFF)},
         false},
        {"ACC 65535",
         [](auto& p, auto& v) { SetupWith(p, v, 0, "65535"); },
         {kAcc, Frame(0x03, 0xFF, 0xFF)},
         false},
        {"ACC -32768",
         [](auto& p, auto& v) { SetupWith(p, v, 0, "-32768"); },
         {kAcc, Frame(0x03, 0x00, 0x80)},
         false},
        {"a leading blank",
         [](auto& p, auto& v) { SetupWith(p, v, 0, "  250"); },
         {kAcc, Frame(0x03, 0xFA, 0x00)},
         false},
        {"no method named is APC",
         [](auto& p, auto& v) { SetupWith(p, v, -1, "250"); },
         {kApc, Frame(0x05, 0xFA, 0x00)},
         false},
        {"setup keeps the timer running",
         [](auto& p, auto& v) {
             p.Start();
             SetupWith(p, v, 1, "1");
         },
         {Frame(0x06, 0x00, 0x00), kApc, Frame(0x05, 0x01, 0x00)},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        // The view outlives each Make, so the ticks and the polling flag left by the previous case
        // would otherwise carry over into this one.
        view.checked = {};
        view.polling = false;
        // Enough acknowledgements for the longest case, which sends three frames. A Setup left
        // unanswered would raise a warning and fail the check below. They are queued after Make,
        // whose init frame would otherwise use one up.
        for (int i = 0; i < 4; ++i) line.replies.push_back(fake::ack(0));
        c.act(*panel, view);
        Settle();
        EXPECT_EQ(line.writes(), c.frames);
        EXPECT_EQ(view.polling, c.polling);
        EXPECT_TRUE(view.warnings.empty());
    }
}

// The method frame is queued before the bias is converted, so it still goes out alone when the
// conversion throws to the caller. Letters, a trailing blank, an empty field and a number above
// 65535 all fail to convert. No reply is queued, and the unanswered method frame by itself brings
// up no warning.
TEST_F(PanelCore, ABiasThatDoesNotConvertThrowsAfterTheMethodIsQueued) {
    for (const char* bias : {"abc", "100 ", "", "70000"}) {
        SCOPED_TRACE(bias);
        Make();
        view.bias = bias;
        EXPECT_THROW(panel->ApplySetup(), text::ConvertError);
        Settle();
        EXPECT_EQ(line.writes(), std::vector<Bytes>{kAcc});
        EXPECT_TRUE(view.warnings.empty());
    }
}

TEST_F(PanelCore, TheWarningCarriesThePortsCauseOnlyWhenThePortIsNotOpen) {
    line.port_status = {serial::State::kOpen, serial::kOk, "/dev/ttyS1"};
    panel->ApplySetup();  // a silent device on an open port
    Settle();
    EXPECT_EQ(view.warnings, std::vector<std::string>{""});

    fake::SerialLine missing;
    missing.open_result = serial::kNoAccess;
    missing.port_status.path = "/dev/ttyS1";
    // This second panel shares the fixture's view, so its warning is the second entry in the list.
    // The first was an empty text because that port was open and there was no cause to give.
    core::Panel p(view, missing);
    p.ApplySetup();
    view.Settle(p);
    ASSERT_EQ(view.warnings.size(), 2u);
    EXPECT_EQ(view.warnings[1], serial::report_cannot_open("/dev/ttyS1", serial::kNoAccess));
}

TEST_F(PanelCore, OneWarningAtATimeHoweverManySetupsWentUnanswered) {
    // Runs while the view is showing the warning, as a modal box's own message loop would. The
    // refusals it delivers arrive nested inside the handling of the first one and must not open
    // further boxes.
    view.while_warning = [&] {
        for (int i = 0; i < 3; ++i) panel->ApplySetup();
        Settle();  // the modal loop goes on delivering: three more refusals arrive under the box
    };
    panel->ApplySetup();
    Settle();
    EXPECT_EQ(view.warnings.size(), 1u);
    // One Setup outside the box and three under it, each a method frame and a bias frame: 4 x 2 =
    // 8.
    EXPECT_EQ(line.writes().size(), 8u);  // every Setup still went out
    view.while_warning = nullptr;
    panel->ApplySetup();
    Settle();
    EXPECT_EQ(view.warnings.size(), 2u) << "the next refusal after the box closed warns again";
}

TEST_F(PanelCore, TicksCoalesceWhileAStatusRequestIsOutstanding) {
    line.Hold();  // every tick below lands while the first request is out
    QueueStatus();
    for (int i = 0; i < 5; ++i) panel->PollTick();
    line.Release();
    Settle();
    EXPECT_EQ(line.writes(), std::vector<Bytes>{kStatusRequest});

    // No reply is queued for this tick. The request is written all the same, which shows that the
    // first answer ended the wait.
    panel->PollTick();  // answered: the next tick asks again
    Settle();
    EXPECT_EQ(line.writes(), std::vector<Bytes>(2, kStatusRequest));
}

TEST_F(PanelCore, CaptionsFollowThePollsAndDimWhileTheDeviceIsNotAnswering) {
    // Start is not called in this test, so the view's polling flag is set by hand.
    view.polling = true;
    view.decimal_point = ",";
    QueueStatus();
    panel->PollTick();
    Settle();
    ASSERT_FALSE(view.shown.empty());
    const core::Captions live = view.shown.back();
    EXPECT_EQ(live.text[0], "350");
    EXPECT_EQ(live.text[12], "3");      // 3000 mV
    EXPECT_EQ(live.text[13], "3,001");  // the locale's separator
    EXPECT_EQ(live.text[35], "1011");
    EXPECT_EQ(live.stale, (std::array<bool, 36>{}));

    panel->PollTick();  // no reply: the same texts, dimmed
    Settle();
    EXPECT_EQ(view.shown.back().text, live.text);
    std::array<bool, 36> all_stale;
    all_stale.fill(true);
    EXPECT_EQ(view.shown.back().stale, all_stale);
    const auto values = panel->Values;

    QueueStatus(88, 5);  // an 88-byte reply: channel 12's power did not arrive whole
    panel->PollTick();
    Settle();
    const core::Captions& partial = view.shown.back();
    EXPECT_EQ(partial.text[0], "355");
    // The queued reply has base 5, so a complete one would have shown 1016 here. 1011 is the text
    // from the first poll, kept and marked stale, while the other 35 captions take their new
    // values and are live again.
    EXPECT_EQ(partial.text[35], "1011") << "the power that did not arrive kept its caption";
    EXPECT_EQ(panel->Values[35], values[35]);
    for (int i = 0; i < 35; ++i) EXPECT_FALSE(partial.stale[i]) << i;
    EXPECT_TRUE(partial.stale[35]);

    panel->PollTick();  // a failed poll, then Stop: stopped captions look as they always did
    Settle();
    panel->Stop();
    Settle();
    EXPECT_EQ(view.shown.back().stale, (std::array<bool, 36>{}));
}

TEST_F(PanelCore, TheHistoryHoldsEachReadingAndBreaksForFailedPollsAndStop) {
    view.polling = true;
    line.sleep = 20ms;  // the history keeps milliseconds: keep the polls apart
    // Runs one poll and returns the time of the newest entry in the history. Size 0 queues no
    // reply, so the poll fails and that entry is a gap; Latest moves on for gaps as well as for
    // readings.
    const auto sample = [&](std::size_t size, std::int16_t base) {
        if (size > 0) QueueStatus(size, base);
        panel->PollTick();
        Settle();
        return panel->History().Latest();
    };
    const auto first = sample(92, 0);
    const auto failed = sample(0, 0);
    const auto second = sample(92, 7);
    std::this_thread::sleep_for(5ms);  // the operator stops a moment after the reading
    panel->Stop();
    Settle();  // the gap takes its place among the exchanges
    const auto stopped = panel->History().Latest();
    ASSERT_TRUE(first && failed && second && stopped);
    EXPECT_LE(*first, *failed);
    EXPECT_LE(*second, *stopped);
    // Five seconds is far more than the spacing of the exchanges, so a reading is near enough to
    // every time asked for. An empty answer therefore comes from a gap in between and not from
    // distance.
    const auto at = [&](core::History::Time t) {
        return panel->History().At(t, std::chrono::seconds(5));
    };
    ASSERT_TRUE(at(*first));
    EXPECT_EQ(at(*first)->min[0], 350) << "channel 1's current";
    ASSERT_TRUE(at(*second));
    EXPECT_EQ(at(*second)->min[0], 357);
    EXPECT_FALSE(at(*failed + std::chrono::microseconds(1)))
        << "a failed poll is a gap, not a value";
    EXPECT_FALSE(at(*stopped + std::chrono::seconds(1)))
        << "after Stop: a gap until polling resumes";
}

// A Stop pressed while a poll is queued or on the line: that poll's reading belongs before the
// Stop, and nothing joins it to the first reading after the next Start.
TEST_F(PanelCore, AStopDuringAPollBreaksTheLinesAfterThatPollsReading) {
    view.polling = true;
    line.sleep = 30ms;  // the history keeps milliseconds: keep the exchanges apart
    QueueStatus(92, 0);
    panel->PollTick();
    // There is no Settle between the tick and the Stop, so the poll's answer cannot have been
    // handled yet when Stop is called. Its reading must still be entered ahead of the gap that
    // Stop leaves.
    panel->Stop();  // the poll is queued or already on the line
    Settle();
    ASSERT_TRUE(panel->History().Latest());
    EXPECT_FALSE(panel->History().At(*panel->History().Latest(), 0ms))
        << "the history ends in Stop's gap, not in the late reading";

    line.replies.push_back({});  // Start's frame: the device says nothing
    panel->Start();
    Settle();
    // Queued only after Start's exchange has settled; any earlier, Start's frame could have taken
    // this reply in place of the poll.
    QueueStatus(92, 7);
    panel->PollTick();
    Settle();
    const core::History& h = panel->History();
    std::vector<core::History::ColumnWords> columns;
    // The end is one millisecond past the newest entry so that this entry falls inside the range.
    // The columns are many for so short a span, which keeps the two readings in columns of their
    // own; sharing one, they would be counted as a single reading.
    h.Summarize(*h.Earliest(), *h.Latest() + std::chrono::milliseconds(1), 400, columns);
    int readings = 0;
    for (const auto& column : columns) {
        if (!column.Has(0)) continue;
        ++readings;
        if (readings == 1) {
            EXPECT_EQ(column.min[0], 350) << "the late reply is in the history";
        }
        if (readings == 2) {
            EXPECT_EQ(column.min[0], 357);
            // Joined tells whether a line is drawn to this column from the reading before it. The
            // gap left by Stop lies between the two, so it must be false.
            EXPECT_FALSE(column.Joined(0)) << "a line drawn across the stopped time";
        }
    }
    EXPECT_EQ(readings, 2);
}

TEST_F(PanelCore, TheHistoryHasEachReadingAtItsLogRowsTime) {
    test_support::TempDir dir{"core-log"};
    std::string error;
    auto log = ReadingsLog::Open((dir.path() / "log.csv").string(), &error);
    ASSERT_TRUE(log) << error;
    Make(std::move(log));
    view.polling = true;
    line.sleep = 20ms;
    for (std::int16_t i = 0; i < 3; ++i) {
        QueueStatus(92, i);
        panel->PollTick();
        Settle();
    }
    // Closing comes before the file is read: the rows are written by the log's own thread and may
    // still be queued until then.
    panel->FormClose();
    std::ifstream in(dir.path() / "log.csv");
    std::string row;
    std::getline(in, row);  // the header
    std::vector<std::chrono::system_clock::time_point> logged;
    while (std::getline(in, row)) {
        // 2026-12-16T03:22:58.845+01:00,...
        int y, mo, d, hh, mm, ss, ms, oh, om;
        char sign;
        ASSERT_EQ(std::sscanf(row.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &y, &mo, &d, &hh, &mm,
                              &ss, &ms, &sign, &oh, &om),
                  10)
            << row;
        const auto day = std::chrono::sys_days(std::chrono::year(y) / mo / d);
        // The sign applies to hours and minutes together: +01:00 is 60 minutes and -03:30 is -210.
        // Subtracting it turns local time into UTC, which system_clock counts in, so
        // 03:22:58.845+01:00 becomes 02:22:58.845.
        const auto offset = std::chrono::minutes((sign == '-' ? -1 : 1) * (oh * 60 + om));
        logged.push_back(day + std::chrono::hours(hh) + std::chrono::minutes(mm) +
                         std::chrono::seconds(ss) + std::chrono::milliseconds(ms) - offset);
    }
    ASSERT_EQ(logged.size(), 3u);
    const core::History& h = panel->History();
    for (std::size_t i = 0; i < logged.size(); ++i) {
        // A tolerance of zero asks for an entry at exactly the row's millisecond, so a history
        // that stamped readings with a clock reading of its own would fail here.
        const auto s = h.At(logged[i], std::chrono::milliseconds(0));
        ASSERT_TRUE(s) << "no reading at the time of row " << i;
        EXPECT_EQ(s->min[0], 350 + static_cast<int>(i));
        EXPECT_EQ(h.Shown(s->from), logged[i]);
    }
}

#ifndef _WIN32  // a FIFO
// With a reader that stalled, every accepted reply is either a row in the file or counted as lost
// in what the operator is told, the rows given up at Close included.
TEST_F(PanelCore, RowsLostAtCloseAreToldAndEveryReplyIsAccountedFor) {
    test_support::TempDir dir{"core-log"};
    const std::string fifo = (dir.path() / "log.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end is opened first, and without blocking: a plain open of a FIFO for reading waits
    // for a writer, and the log that will write to it is opened by this same thread further down.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    auto log = ReadingsLog::Open(fifo, &error);
    ASSERT_TRUE(log) << error;
    Make(std::move(log));
    view.polling = true;
    constexpr int kPolls = 400;  // a pipe holds about 120 rows: the writer stalls, rows queue up
    for (int i = 0; i < kPolls; ++i) {
        QueueStatus(92, static_cast<std::int16_t>(i));
        panel->PollTick();
        Settle();
    }
    panel->FormClose();
    ASSERT_FALSE(view.closing_reports.empty()) << "rows queued at Close were lost unsaid";

    ::fcntl(reader, F_SETFL, 0);  // the writer finishes its row and lets go: read to the end
    std::string text;
    char buffer[65536];
    // With blocking restored, an empty pipe makes read wait for the writer, and 0 comes back only
    // when the write end has been closed. The loop ends there, or at an error.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(reader);
    const auto rows = std::count(text.begin(), text.end(), '\n') - 1;  // the header
    long lost = 0;
    // Losses are told in two places, during polling and at Close, and both have to be added up to
    // account for every reply.
    std::vector<std::string> told = view.log_reports;
    told.insert(told.end(), view.closing_reports.begin(), view.closing_reports.end());
    for (const std::string& line : told) {
        long n = 0;
        // The number follows the 13 characters of the searched text, hence the offset of 13. A
        // report without that text or without a number after it adds nothing to the sum.
        if (const auto at = line.find("fast enough: ");
            at != std::string::npos && std::sscanf(line.c_str() + at + 13, "%ld", &n) == 1) {
            lost += n;
        }
    }
    EXPECT_GT(lost, 0);
    // Each of the 400 replies must be counted once: if 130 rows were read, the reports must add up
    // to 270. A row both written and told as lost, or neither, breaks the equality.
    EXPECT_EQ(rows + lost, kPolls) << rows << " rows written, " << lost << " told as lost";
}
#endif

TEST_F(PanelCore, AnswersComeBackThroughTheHookAndAreHandledOnTheWindowsThread) {
    view.polling = true;
    QueueStatus();
    QueueStatus(92, 1);
    view.fail_next_captions = true;  // the first answer's handling throws
    panel->PollTick();
    Settle();
    panel->PollTick();
    Settle();
    const auto woken_on = view.WokenOn();
    ASSERT_FALSE(woken_on.empty());
    for (const auto& id : woken_on)
        EXPECT_NE(id, std::this_thread::get_id()) << "the hook runs on the device thread";
    EXPECT_EQ(view.errors, std::vector<std::string>{"captions failed"})
        << "it reached the error display";
    // The captions of the first answer threw and were not recorded, so the one entry belongs to
    // the second answer.
    ASSERT_EQ(view.shown.size(), 1u) << "the next answer was still handled";
}

TEST_F(PanelCore, AcceptedRepliesGoToTheLogAndItsFailureIsToldOnce) {
    test_support::TempDir dir{"core-log"};
    std::string error;
    auto log = ReadingsLog::Open((dir.path() / "log.csv").string(), &error);
    ASSERT_TRUE(log) << error;
    Make(std::move(log));
    view.polling = true;
    QueueStatus();
    panel->PollTick();
    Settle();
    panel->PollTick();  // a failed poll writes nothing
    Settle();
    panel->FormClose();
    std::ifstream in(dir.path() / "log.csv");
    std::string header, row, more;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_EQ(header + "\n", ReadingsLog::Header());
    // A row goes channel by channel with current, voltage and power side by side, unlike the
    // captions, which list all currents first. Voltages are written in volts: 3000 mV is 3 and
    // 3001 mV is 3.001.
    EXPECT_NE(row.find(",350,3,1000,351,3.001,1001,"), std::string::npos) << row;
    EXPECT_FALSE(std::getline(in, more)) << "a failed poll wrote: " << more;
    EXPECT_TRUE(view.log_reports.empty());
}

#ifndef _WIN32  // RLIMIT_FSIZE is POSIX's
TEST_F(PanelCore, ALogThatFailsIsToldOnceAndPollingGoesOn) {
    test_support::TempDir dir{"core-log"};
    std::string error;
    // A file that can grow no more: every row fails, and that is told once.
    const std::string limited = (dir.path() / "limited.csv").string();
    auto log2 = ReadingsLog::Open(limited, &error);
    ASSERT_TRUE(log2) << error;
    Make(std::move(log2));
    // A write beyond the file size limit raises SIGXFSZ, which by default ends the process.
    // Ignored, it lets the write fail with an error that the log can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // The limit is the file's present size, with the header already in it, so the first row has no
    // room. Only the soft limit is lowered; lowering the hard one could not be undone without
    // privileges.
    small.rlim_cur = std::filesystem::file_size(limited);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    view.polling = true;
    // The rows reach the file from the log's own thread: its failure is heard at a poll after
    // that thread has run, which on a busy machine can take many polls of a line this quick.
    std::int16_t polls = 0;
    // Thirty seconds at 5 ms or more a poll allow at most about 6000 polls. The largest queued
    // value, 3000 + 6000 + 11, stays well inside an int16_t.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    for (; view.log_reports.empty() && std::chrono::steady_clock::now() < give_up; ++polls) {
        QueueStatus(92, polls);
        panel->PollTick();
        Settle();
        std::this_thread::sleep_for(5ms);  // a few thousand polls at most
    }
    // Three more accepted replies after the failure was told: they must not bring a second report,
    // and the captions must keep following them.
    for (std::int16_t more = 0; more < 3; ++more, ++polls) {
        QueueStatus(92, polls);
        panel->PollTick();
        Settle();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The old limit is back before these assertions, which leave the test at once when they fail
    // and would otherwise leave the small limit on the whole process.
    ASSERT_EQ(view.log_reports.size(), 1u);
    EXPECT_NE(view.log_reports[0].find("limited.csv"), std::string::npos) << view.log_reports[0];
    EXPECT_NE(view.log_reports[0].find("; logging has stopped"), std::string::npos)
        << view.log_reports[0];
    // The last reply was queued with base polls - 1, as polls has been counted up once more since.
    EXPECT_EQ(view.shown.back().text[0], std::to_string(350 + polls - 1)) << "polling went on";
}
#endif

// What a consumer the set-up adds was handed, and on which threads.
class Recorder final : public core::ReadingConsumer {
public:
    // Shared between the test and the recorder, because the panel owns the recorder and the record
    // has to stay readable without it. The mutex guards the fields, since Take may run on another
    // thread than the test's.
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<core::Reading> readings;
        std::vector<core::Gap> gaps;
        std::vector<std::thread::id> threads;
        bool finished = false;
        // Take waits while this holds.
        bool hold = false;
        bool in_take = false;
    };

    Recorder(Lane lane, std::shared_ptr<Seen> seen) : lane_(lane), seen_(std::move(seen)) {}
    Lane TakesOn() const override { return lane_; }
    void Take(const core::Reading& reading) override {
        std::unique_lock lock(seen_->mutex);
        seen_->in_take = true;
        seen_->changed.notify_all();
        // The wait gives up the mutex, so the test can look at the record and clear hold while
        // Take is stuck here. The reading is stored only afterwards: in_take true with readings
        // empty means a consumer held in its first reading. With hold false it passes straight
        // through.
        seen_->changed.wait(lock, [&] { return !seen_->hold; });
        seen_->in_take = false;
        seen_->readings.push_back(reading);
        seen_->threads.push_back(std::this_thread::get_id());
        seen_->changed.notify_all();
    }
    void TakeGap(const core::Gap& gap) override {
        const std::lock_guard lock(seen_->mutex);
        seen_->gaps.push_back(gap);
    }
    std::vector<core::Report> Finish() override {
        const std::lock_guard lock(seen_->mutex);
        seen_->finished = true;
        return {};
    }

private:
    const Lane lane_;
    const std::shared_ptr<Seen> seen_;
};

// A report that is a line only goes to standard error, never into a box; the others to both.
TEST_F(PanelCore, AConsumersReportThatIsALineOnlyIsNeverABox) {
    struct Telling final : core::ReadingConsumer {
        explicit Telling(Lane lane) : lane_(lane) {}
        Lane TakesOn() const override { return lane_; }
        void Take(const core::Reading&) override { ++taken_; }
        std::optional<core::Report> TakeReport() override {
            // Reports once, after the first reading: taken_ then goes from 1 to 2 and can only
            // grow, so it does not come back to 1.
            if (taken_ != 1) return std::nullopt;
            ++taken_;
            return core::Report{lane_ == Lane::kDeviceThread ? "broker away" : "log full", false,
                                lane_ == Lane::kDeviceThread};
        }
        const Lane lane_;
        int taken_ = 0;
    };
    core::Panel::Consumers consumers;
    consumers.push_back(std::make_unique<Telling>(core::ReadingConsumer::Lane::kDeviceThread));
    consumers.push_back(std::make_unique<Telling>(core::ReadingConsumer::Lane::kWindowThread));
    Make(std::move(consumers));
    view.polling = true;
    QueueStatus();
    panel->PollTick();
    Settle();
    // The line-only report is found in closing_reports although the panel has not been closed, and
    // it is missing from log_reports. The window lane's report is the other way round.
    EXPECT_EQ(view.closing_reports, std::vector<std::string>{"broker away"});
    EXPECT_EQ(view.log_reports, std::vector<std::string>{"log full"});
}

// Consumers added by the set-up, on each lane, take every reading at the instant of its log row
// and its trend point, and see the failed poll and the Stop as gaps; each on its own thread.
TEST_F(PanelCore, AConsumerTheSetUpAddsTakesEveryReadingAtTheInstantOfItsLogRow) {
    using Lane = core::ReadingConsumer::Lane;
    test_support::TempDir dir{"core-fan-out"};
    std::string error;
    auto log = ReadingsLog::Open((dir.path() / "log.csv").string(), &error);
    ASSERT_TRUE(log) << error;
    const Lane lanes[] = {Lane::kDeviceThread, Lane::kWindowThread, Lane::kOwnThread};
    std::vector<std::shared_ptr<Recorder::Seen>> seen;
    core::Panel::Consumers consumers;
    consumers.push_back(std::move(log));
    for (const Lane lane : lanes) {
        seen.push_back(std::make_shared<Recorder::Seen>());
        consumers.push_back(std::make_unique<Recorder>(lane, seen.back()));
    }
    Make(std::move(consumers));
    view.polling = true;
    line.sleep = 20ms;                                // each exchange at a time of its own
    for (const std::size_t size : {92, 89, 0, 92}) {  // 0: no reply, the poll fails
        // The size serves as the base too: a 92-byte reply carries 442 as channel 1's current and
        // the 89-byte one 439, so the cut reply differs in its values as well as in its length.
        if (size != 0) QueueStatus(size, static_cast<std::int16_t>(size));
        panel->PollTick();
        Settle();
    }
    std::this_thread::sleep_for(5ms);  // the Stop's gap on a millisecond after the last reading
    panel->Stop();
    Settle();
    panel->FormClose();

    std::ifstream in(dir.path() / "log.csv");
    std::stringstream logged;
    logged << in.rdbuf();
    const std::thread::id window = std::this_thread::get_id();
    std::vector<std::thread::id> threads;
    for (std::size_t n = 0; n < seen.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "lane " << n);
        // Read without its mutex, which relies on FormClose having finished the consumers;
        // finished is checked below.
        const Recorder::Seen& s = *seen[n];
        ASSERT_EQ(s.readings.size(), 3u);
        std::string rows = ReadingsLog::Header();
        for (const core::Reading& r : s.readings) {
            rows += ReadingsLog::Row(r);
            const auto point = panel->History().At(r.wall, 0ms);
            ASSERT_TRUE(point) << "no trend point at the time of reading "
                               << (&r - s.readings.data());
            // The history keeps whole milliseconds while the reading's wall time is finer, so the
            // time is rounded down before the two are compared.
            EXPECT_EQ(point->from, std::chrono::floor<std::chrono::milliseconds>(r.wall));
            EXPECT_EQ(point->min, r.words);
        }
        // Every lane's readings, formatted again, must give the log file byte for byte. This holds
        // only if all consumers were handed the same times and values, in the same order and with
        // none left out.
        EXPECT_EQ(logged.str(), rows);
        EXPECT_FALSE(s.readings[1].Arrived(core::kLastPower)) << "the 89-byte reply";
        ASSERT_EQ(s.gaps.size(), 2u);
        EXPECT_EQ(s.gaps[0].cause, core::Gap::Cause::kFailedPoll);
        EXPECT_EQ(s.gaps[1].cause, core::Gap::Cause::kStopped);
        EXPECT_TRUE(s.finished);
        EXPECT_EQ(s.threads[0] == window, lanes[n] == Lane::kWindowThread);
        EXPECT_EQ(std::count(s.threads.begin(), s.threads.end(), s.threads[0]), 3);
        threads.push_back(s.threads[0]);
    }
    EXPECT_NE(threads[0], threads[2]) << "the own thread's consumer ran on the device thread";
}

// A consumer that takes its time holds up neither the device thread nor the window: while it is
// stuck in its first reading, the polls go on, their rows reach the log and the captions follow;
// it gets every reading once it is free again.
TEST_F(PanelCore, AConsumerThatBlocksDelaysNeitherTheDeviceThreadNorTheWindow) {
    test_support::TempDir dir{"core-fan-out"};
    std::string error;
    auto log = ReadingsLog::Open((dir.path() / "log.csv").string(), &error);
    ASSERT_TRUE(log) << error;
    auto stuck = std::make_shared<Recorder::Seen>();
    // Set before the panel exists, while no other thread can see it, so no lock is needed yet.
    stuck->hold = true;
    core::Panel::Consumers consumers;
    // Placed ahead of the log, so rows would be held up behind it if the consumers were served one
    // after another on a single thread.
    consumers.push_back(std::make_unique<Recorder>(core::ReadingConsumer::Lane::kOwnThread, stuck));
    consumers.push_back(std::move(log));
    Make(std::move(consumers));
    view.polling = true;
    constexpr int kPolls = 5;
    for (std::int16_t i = 0; i < kPolls; ++i) {
        QueueStatus(92, i);
        panel->PollTick();
        Settle();  // fails the test when the device thread never settles
    }
    {
        std::unique_lock lock(stuck->mutex);
        // A timeout is noted but does not leave the test, since hold must still be cleared below;
        // otherwise Take would go on waiting while the panel is torn down.
        EXPECT_TRUE(stuck->changed.wait_for(lock, 60s, [&] { return stuck->in_take; }));
        EXPECT_TRUE(stuck->readings.empty());
        EXPECT_EQ(panel->Shown().text[0], std::to_string(350 + kPolls - 1)) << "captions held up";
        stuck->hold = false;
        stuck->changed.notify_all();
        EXPECT_TRUE(stuck->changed.wait_for(
            lock, 60s, [&] { return stuck->readings.size() == static_cast<std::size_t>(kPolls); }));
    }
    panel->FormClose();
    std::ifstream in(dir.path() / "log.csv");
    std::string row;
    int rows = 0;
    while (std::getline(in, row)) ++rows;
    // The count includes the header line: five polls make six lines.
    EXPECT_EQ(rows, 1 + kPolls) << "rows held up behind the consumer";
    EXPECT_TRUE(view.closing_reports.empty());
}

}  // namespace
