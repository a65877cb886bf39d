// SPDX-License-Identifier: MIT
// Limits and alarms, judged on readings whose times are data: each case a short run of one
// channel's values with the state and the operator's lines expected after each step.
#include "core/limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using core::AlarmLevel;
using core::LimitsConfig;
using core::Quantity;
using std::chrono::milliseconds;

// One hour rather than zero, so a step at 0 s still has a time different from a
// default-constructed time point.
const auto kT0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
const auto kWall0 = std::chrono::system_clock::time_point(std::chrono::hours(500'000));

// A duration counted in double does not convert implicitly to the clock's integer ticks, hence the
// cast, which cuts off any fraction of a tick.
std::chrono::steady_clock::time_point When(double s) {
    return kT0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(s));
}
// The same offset on the wall clock. RunStep compares an event's wall time with this function's
// result for exact equality, which holds because both sides come from the same computation.
std::chrono::system_clock::time_point Wall(double s) {
    return kWall0 + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(s));
}

// One row of a case: what is done to the judge at time t, then the state and the lines expected
// right after it. The helpers below fill it by position, so the order of the members matters to
// them.
struct Step {
    enum class Kind {
        kReading,
        kMissing,
        kNotDriven,  // a reading in which the channel is not driven
        kAcknowledge,
        kTick,
        kFailedPoll,
        kStop,
        kStart
    };
    Kind kind;
    double t;            // seconds
    double value;        // the watched series' value; also in a reading where it did not arrive
    const char* state;   // "ok", "warning", "fail", with " ack"; " silent" for the device
    const char* events;  // the lines told, "; " between
};
// An events text left out is not left unchecked: it stands for "", so the step must tell nothing.
// That is how the cases show that a standing alarm is told once and not at each reading.
Step At(double t, double v, const char* state, const char* events = "") {
    return {Step::Kind::kReading, t, v, state, events};
}
Step Missing(double t, double v, const char* state, const char* events = "") {
    return {Step::Kind::kMissing, t, v, state, events};
}
// The value 0 still goes in as one that arrived, and it lies outside the 300 to 400 band of the
// cases that use it. An alarm that clears here therefore clears because the channel is not driven,
// not because of its value.
Step NotDriven(double t, const char* state, const char* events = "") {
    return {Step::Kind::kNotDriven, t, 0, state, events};
}
Step Do(Step::Kind kind, double t, const char* state, const char* events = "") {
    return {kind, t, 0, state, events};
}
constexpr auto kAck = Step::Kind::kAcknowledge;
constexpr auto kTick = Step::Kind::kTick;
constexpr auto kFailedPoll = Step::Kind::kFailedPoll;
constexpr auto kStop = Step::Kind::kStop;
constexpr auto kStart = Step::Kind::kStart;

// The order of the two arrived.set calls matters: the first flags every series, the second then
// sets the one watched, and swapped it would be lost. The value is stored even when it did not
// arrive, so a judge that overlooked the flag would be caught: Missing(0, 0) in a band of 100 to
// 1000 would raise a fail where "ok" is expected.
core::Reading ReadingAt(double t, int series, double value, bool arrived) {
    core::Reading r;
    r.when = When(t);
    r.wall = Wall(t);
    r.arrived.set();
    r.values[static_cast<std::size_t>(series)] = value;
    r.arrived.set(static_cast<std::size_t>(series), arrived);
    return r;
}

// No events give an empty text, which matches a step's default. Two events, as when an
// acknowledgement also clears the alarm, give "first; second" in the order told.
std::string Lines(const core::AlarmEvents& events) {
    std::string lines;
    for (const core::AlarmEvent& e : events) lines += (lines.empty() ? "" : "; ") + AlarmText(e);
    return lines;
}

// The suffixes come in a fixed order, " ack" before " silent", and the cases must spell them so.
// The acknowledgement is the channel's alone: after the device's silence is acknowledged the text
// is still "ok silent".
std::string StateText(const core::LimitsJudge& judge, int channel, Quantity q) {
    const core::AlarmState s = judge.StateOf(channel, q);
    std::string text = s.level == AlarmLevel::kFail      ? "fail"
                       : s.level == AlarmLevel::kWarning ? "warning"
                                                         : "ok";
    if (s.acknowledged) text += " ack";
    if (judge.DeviceSilent()) text += " silent";
    return text;
}

// Runs one step; the events it told.
void RunStep(core::LimitsJudge& judge, const Step& step, int series, core::AlarmEvents& out) {
    switch (step.kind) {
        case Step::Kind::kReading:
        case Step::Kind::kMissing:
            // A missing value takes the same path as a reading and differs only in its arrived
            // flag, so both kinds test the same call.
            judge.Take(ReadingAt(step.t, series, step.value, step.kind == Step::Kind::kReading),
                       out);
            break;
        case Step::Kind::kNotDriven:
            // The last argument, 0, says that no channel is driven; the call for ordinary readings
            // leaves it at its default.
            judge.Take(ReadingAt(step.t, series, step.value, true), out, 0);
            break;
        case Step::Kind::kAcknowledge:
            judge.Acknowledge(Wall(step.t), out);
            break;
        case Step::Kind::kTick:
            judge.Tick(When(step.t), Wall(step.t), out);
            break;
        case Step::Kind::kFailedPoll:
        case Step::Kind::kStop: {
            // A stop and a failed poll are both gaps, told apart by their cause alone. The silence
            // case relies on the difference: a failed poll 5.5 s after the last reading raises the
            // alarm, while after a stop at 18 s a tick at 40 s raises nothing.
            core::Gap gap{
                When(step.t), Wall(step.t),
                step.kind == kStop ? core::Gap::Cause::kStopped : core::Gap::Cause::kFailedPoll};
            judge.TakeGap(gap, out);
            break;
        }
        case Step::Kind::kStart:
            judge.Start(When(step.t));
            // Start is not given the events, so what the step before told would still be in them
            // and be compared with this step's lines.
            out.clear();
            break;
    }
    // Checked here for every kind of step, so the cases need not state times: an event must carry
    // the wall time of the step that told it, also when the alarm began earlier.
    for (const core::AlarmEvent& e : out) EXPECT_EQ(e.wall, Wall(step.t)) << AlarmText(e);
}

// Sets the fail band and leaves the rest to Limit's defaults, under which the cases expect a fail
// to latch; those that want it to clear by itself pass a change that turns the latch off. Nothing
// here is tied to the current: the power case uses it for milliwatts.
core::Limit Current(double low, double high, std::function<void(core::Limit&)> more = {}) {
    core::Limit limit;
    limit.fail = {low, high};
    if (more) more(limit);
    return limit;
}

void LatchOff(core::Limit& l) { l.latch_fail = false; }
void WarnInside(core::Limit& l) {
    l.latch_fail = false;
    l.warning = {330.0, 370.0};
}
// With 1000 ms, a value first seen outside at 0.5 s is still "ok" at 1 s and fails at 1.5 s, so
// reaching the delay exactly is enough. After a stop the count begins at the first reading
// outside: 5.5 s, still "ok" at 6.4 s, a fail at 6.5 s.
void Delay1s(core::Limit& l) {
    l.latch_fail = false;
    l.delay = milliseconds(1000);
}
// In a band of 300 to 400 an alarm from below clears at 310 and one from above at 390, both
// included. Raising is not affected: 305 with no alarm standing stays "ok".
void Hysteresis10(core::Limit& l) {
    l.latch_fail = false;
    l.hysteresis = 10;
}
// The fail's latch stays at its default, so both levels wait for the operator.
void LatchedWarning(core::Limit& l) {
    l.warning = {330.0, 370.0};
    l.latch_warning = true;
}

struct Case {
    const char* name;
    core::Limit limit;
    // When set, the fail lines end in ", switching the channel off". The judge only asks for it;
    // no device takes part in this test.
    bool switch_off;
    // Empty leaves the device's silence unjudged. With 5 s the count runs from the start or the
    // last reading: started at 2 s, the device is still "ok" at 6.9 s and silent at 7 s; after a
    // reading at 8.5 s it is "ok" at 13.4 s and silent at 14 s.
    std::optional<milliseconds> silence;
    std::vector<Step> steps;
    // Counted from 1, as in the operator's lines. These two stand last with defaults so that a row
    // about channel 3's current can leave them out.
    int channel = 3;
    Quantity q = Quantity::kCurrent;
};
// Each row gets a judge of its own, so its times start over and nothing carries from row to row,
// while within a row each step builds on those before. A value equal to a limit counts as inside:
// 300 clears a fail and 400 raises none. When the level drops from fail to warning, the warning is
// told again as a line of its own.
const Case kCases[] = {
    {"a fail band, either side, its limits inside",
     Current(300, 400, LatchOff),
     false,
     {},
     {At(0, 350, "ok"), At(1, 0, "fail", "channel 3 current 0 mA below 300 mA: fail"),
      At(2, 0, "fail"), At(3, 350, "ok", "channel 3 current 350 mA: clear"),
      At(4, 400.5, "fail", "channel 3 current 400.5 mA above 400 mA: fail"),
      At(5, 300, "ok", "channel 3 current 300 mA: clear"), At(6, 400, "ok")}},
    {"a warning band inside the fail band",
     Current(300, 400, WarnInside),
     false,
     {},
     {At(0, 335, "ok"), At(1, 325, "warning", "channel 3 current 325 mA below 330 mA: warning"),
      At(2, 290, "fail", "channel 3 current 290 mA below 300 mA: fail"),
      At(3, 320, "warning", "channel 3 current 320 mA below 330 mA: warning"),
      At(4, 380, "warning"), At(5, 350, "ok", "channel 3 current 350 mA: clear")}},
    {"a delay: raised once the value has stayed outside that long; a dip back restarts it",
     Current(300, 400, Delay1s),
     false,
     {},
     {At(0, 350, "ok"), At(0.5, 0, "ok"), At(1, 0, "ok"),
      At(1.5, 0, "fail", "channel 3 current 0 mA below 300 mA: fail"),
      At(2, 350, "ok", "channel 3 current 350 mA: clear"), At(2.5, 0, "ok"), At(3, 350, "ok"),
      At(3.5, 0, "ok"), At(4, 0, "ok"),
      At(4.5, 0, "fail", "channel 3 current 0 mA below 300 mA: fail")}},
    {"a stop restarts a delay begun, not an alarm raised",
     Current(300, 400, Delay1s),
     false,
     {},
     {At(0, 0, "ok"), Do(kStop, 0.6, "ok"), Do(kStart, 5, "ok"), At(5.5, 0, "ok"), At(6.4, 0, "ok"),
      At(6.5, 0, "fail", "channel 3 current 0 mA below 300 mA: fail"), Do(kStop, 7, "fail"),
      Do(kStart, 10, "fail"), At(10.2, 0, "fail")}},
    {"a hysteresis: the value must come that far back inside to clear",
     Current(300, 400, Hysteresis10),
     false,
     {},
     {At(0, 290, "fail", "channel 3 current 290 mA below 300 mA: fail"), At(1, 305, "fail"),
      At(2, 309.9, "fail"), At(3, 310, "ok", "channel 3 current 310 mA: clear"), At(4, 305, "ok"),
      At(5, 405, "fail", "channel 3 current 405 mA above 400 mA: fail"), At(6, 395, "fail"),
      At(7, 390, "ok", "channel 3 current 390 mA: clear")}},
    {"a latched fail stays until acknowledged; it clears then only if back inside",
     Current(300, 400),
     true,
     {},
     {Do(kAck, 0, "ok"),
      At(1, 0, "fail", "channel 3 current 0 mA below 300 mA: fail, switching the channel off"),
      At(2, 350, "fail"),
      Do(kAck, 3, "ok", "channel 3 current 350 mA: acknowledged; channel 3 current 350 mA: clear"),
      At(4, 450, "fail", "channel 3 current 450 mA above 400 mA: fail, switching the channel off"),
      Do(kAck, 5, "fail ack", "channel 3 current 450 mA above 400 mA: acknowledged"),
      Do(kAck, 6, "fail ack"), At(7, 460, "fail ack"),
      At(8, 350, "ok", "channel 3 current 350 mA: clear")}},
    {"a channel no longer driven: its alarm clears in words that need no value",
     Current(300, 400, LatchOff),
     true,
     {},
     {At(0, 0, "fail", "channel 3 current 0 mA below 300 mA: fail, switching the channel off"),
      NotDriven(1, "ok", "channel 3 current: clear (no longer driven)")}},
    {"a channel no longer driven: its latched fail clears at the acknowledgement, then is judged "
     "afresh",
     Current(300, 400),
     true,
     {},
     {At(0, 0, "fail", "channel 3 current 0 mA below 300 mA: fail, switching the channel off"),
      NotDriven(1, "fail"),
      Do(kAck, 2, "ok",
         "channel 3 current 0 mA below 300 mA: acknowledged; "
         "channel 3 current: clear (no longer driven)"),
      At(3, 0, "fail", "channel 3 current 0 mA below 300 mA: fail, switching the channel off")}},
    {"a latched warning, and a fail over an acknowledged warning is for the operator again",
     Current(300, 400, LatchedWarning),
     false,
     {},
     {At(0, 325, "warning", "channel 3 current 325 mA below 330 mA: warning"),
      At(1, 350, "warning"),
      Do(kAck, 2, "ok", "channel 3 current 350 mA: acknowledged; channel 3 current 350 mA: clear"),
      At(3, 375, "warning", "channel 3 current 375 mA above 370 mA: warning"),
      Do(kAck, 4, "warning ack", "channel 3 current 375 mA above 370 mA: acknowledged"),
      At(5, 410, "fail", "channel 3 current 410 mA above 400 mA: fail"),
      Do(kAck, 6, "fail ack", "channel 3 current 410 mA above 400 mA: acknowledged"),
      At(7, 380, "warning ack", "channel 3 current 380 mA above 370 mA: warning"),
      At(8, 350, "ok", "channel 3 current 350 mA: clear")}},
    {"a value that did not arrive neither raises nor clears",
     Current(100, 1000, LatchOff),
     false,
     {},
     {Missing(0, 0, "ok"), At(1, 1200, "fail", "channel 12 power 1200 mW above 1000 mW: fail"),
      Missing(2, 500, "fail"), At(3, 500, "ok", "channel 12 power 500 mW: clear")},
     12,  // the one value a reply can lack
     Quantity::kPower},
    {"device silence: raised after the silence time while polling, cleared by a reading",
     core::Limit{},
     false,
     milliseconds(5000),
     {Do(kTick, 1, "ok"), Do(kStart, 2, "ok"), Do(kTick, 6.9, "ok"),
      Do(kTick, 7, "ok silent", "the device has not replied for 5 s: device silent"),
      Do(kTick, 8, "ok silent"), At(8.5, 0, "ok", "the device replies again: device back"),
      Do(kFailedPoll, 13.4, "ok"),
      Do(kFailedPoll, 14, "ok silent", "the device has not replied for 5.5 s: device silent"),
      Do(kAck, 15, "ok silent", "the device is silent: acknowledged"), Do(kAck, 16, "ok silent"),
      At(17, 0, "ok", "the device replies again: device back"), Do(kStop, 18, "ok"),
      Do(kTick, 40, "ok"), At(41, 0, "ok"),
      Do(kTick, 46, "ok silent", "the device has not replied for 5 s: device silent")}},
};

TEST(Limits, JudgesEachCaseStepByStep) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int channel = c.channel;
        const Quantity q = c.q;
        LimitsConfig config;
        // Of takes the channel counted from 1, while the channels array and SeriesOf count from 0,
        // hence the "channel - 1" below: channel 3 is index 2.
        config.Of(channel, q) = c.limit;
        config.channels[static_cast<std::size_t>(channel - 1)].switch_off = c.switch_off;
        config.silence = c.silence;
        // Makes sure that a case runs on limits the program would accept. A failed ASSERT returns
        // from the whole test, so the cases after it would not run.
        ASSERT_EQ(core::LimitsProblems(config), std::vector<std::string>{});
        core::LimitsJudge judge(config);
        core::AlarmEvents out;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.t << " s");
            RunStep(judge, step, core::SeriesOf(q, channel - 1), out);
            // Compares this step's lines alone although the events are reused from step to step,
            // so each call of the judge must replace what they held and not add to it.
            EXPECT_EQ(Lines(out), step.events);
            EXPECT_EQ(StateText(judge, channel, q), step.state);
        }
    }
}

TEST(Limits, AChannelsVerdictIsTheWorstOfItsThreeAndOnlyAFailAsksForTheSwitchOff) {
    LimitsConfig config;
    config.Of(3, Quantity::kCurrent) = Current(300, 400, [](core::Limit& l) {
        l.warning = {330.0, 370.0};
    });
    config.Of(3, Quantity::kVoltage).fail = {2.5, 3.6};
    config.channels[2].switch_off = true;
    core::LimitsJudge judge(config);
    core::AlarmEvents out;

    core::Reading r = ReadingAt(0, core::SeriesOf(Quantity::kCurrent, 2), 325, true);
    // ReadingAt flags the voltage as arrived but fills in only the current, so the voltage needs a
    // value inside its own band of 2.5 to 3.6 for the warning to be the only event.
    r.values[core::SeriesOf(Quantity::kVoltage, 2)] = 3.3;
    judge.Take(r, out);
    EXPECT_EQ(Lines(out), "channel 3 current 325 mA below 330 mA: warning");
    EXPECT_EQ(judge.VerdictOf(3), (core::AlarmState{AlarmLevel::kWarning, false}));

    // The current stays at 325, so its warning stands but is not told again. The one new event is
    // the voltage's, and the verdict rises to the worse of the two.
    r.values[core::SeriesOf(Quantity::kVoltage, 2)] = 3.7;
    judge.Take(r, out);
    EXPECT_EQ(Lines(out), "channel 3 voltage 3.7 V above 3.6 V: fail, switching the channel off");
    // An ASSERT, because the lines below read the first element.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].switch_off);
    EXPECT_EQ(out[0].channel, 3);
    EXPECT_EQ(out[0].quantity, Quantity::kVoltage);
    EXPECT_EQ(out[0].entered, core::AlarmEvent::Entered::kFail);
    EXPECT_EQ(out[0].side, core::AlarmEvent::Side::kHigh);
    EXPECT_EQ(out[0].limit, 3.6);
    EXPECT_EQ(judge.VerdictOf(3), (core::AlarmState{AlarmLevel::kFail, false}));
    // Channels without limits keep the default state, so a fail on one channel must not leak into
    // another's verdict.
    for (int other : {1, 2, 4, 12}) EXPECT_EQ(judge.VerdictOf(other), core::AlarmState{});

    // One call acknowledges the voltage's fail and the current's warning together. The voltage is
    // still outside at 3.7, so its fail stays and is only marked.
    judge.Acknowledge(Wall(1), out);
    EXPECT_EQ(judge.VerdictOf(3), (core::AlarmState{AlarmLevel::kFail, true}));
    // The voltage back inside clears its latched, acknowledged fail: the current's warning,
    // acknowledged with it, is what is left.
    r.values[core::SeriesOf(Quantity::kVoltage, 2)] = 3.3;
    judge.Take(r, out);
    EXPECT_EQ(Lines(out), "channel 3 voltage 3.3 V: clear");
    EXPECT_EQ(judge.VerdictOf(3), (core::AlarmState{AlarmLevel::kWarning, true}));
}

// One change to a configuration that is otherwise valid, and the complete list of problems it must
// give; an empty list means it is accepted.
struct Refusal {
    const char* name;
    std::function<void(LimitsConfig&)> change;
    std::vector<std::string> problems;
};
// The order of the problems is part of what is expected: by channel, whatever order the change set
// them in, and the device's silence last. Within one limit the hysteresis comes before the delay.
const Refusal kRefusals[] = {
    {"as it stands", [](LimitsConfig&) {}, {}},
    {"one side of a band",
     [](LimitsConfig& c) {
         // The low is left empty, which opens the band on that side. The warning band of 330 to
         // 370 stays as it was and is still accepted.
         c.Of(3, Quantity::kCurrent).fail = {{}, 400.0};
     },
     {}},
    {"a low above its high",
     [](LimitsConfig& c) {
         // One mistake gives three problems, since the warning band is still held against each
         // limit: 330 is below the low of 400, and 370 is above the high of 300.
         c.Of(3, Quantity::kCurrent).fail = {400.0, 300.0};
     },
     {"channel 3 current: the fail band's low 400 mA is above its high 300 mA",
      "channel 3 current: the warning band's low 330 mA is outside the fail band",
      "channel 3 current: the warning band's high 370 mA is outside the fail band"}},
    {"a warning band's low above its high",
     [](LimitsConfig& c) {
         c.Of(3, Quantity::kCurrent).warning = {360.0, 340.0};
     },
     {"channel 3 current: the warning band's low 360 mA is above its high 340 mA"}},
    {"a warning band reaching outside the fail band",
     [](LimitsConfig& c) {
         c.Of(3, Quantity::kCurrent).warning = {290.0, 410.5};
     },
     {"channel 3 current: the warning band's low 290 mA is outside the fail band",
      "channel 3 current: the warning band's high 410.5 mA is outside the fail band"}},
    {"not finite numbers",
     [](LimitsConfig& c) {
         // Every ordering comparison with NaN is false, so a check for a low above its high would
         // not notice it; it needs a check of its own.
         c.Of(5, Quantity::kVoltage).fail.high = std::numeric_limits<double>::quiet_NaN();
         c.Of(12, Quantity::kPower).warning.low = -std::numeric_limits<double>::infinity();
         c.Of(1, Quantity::kCurrent).hysteresis = std::numeric_limits<double>::infinity();
     },
     {"channel 1 current: the hysteresis is not a finite number",
      "channel 5 voltage: the fail band's high is not a finite number",
      "channel 12 power: the warning band's low is not a finite number"}},
    {"negative times and hysteresis",
     [](LimitsConfig& c) {
         c.Of(2, Quantity::kPower).delay = milliseconds(-1);
         c.Of(2, Quantity::kPower).hysteresis = -0.5;
         c.silence = milliseconds(-1000);
     },
     {"channel 2 power: the hysteresis is negative", "channel 2 power: the delay is negative",
      "the device's silence time is negative"}},
    {"a hysteresis that leaves no value inside a band to clear at",
     [](LimitsConfig& c) {
         // Clearing needs a value at least 330 + 20.5 = 350.5 and at most 370 - 20.5 = 349.5, and
         // there is none. The fail band is 100 mA wide, so 20.5 is well under its half, and only
         // the warning band is named.
         c.Of(4, Quantity::kCurrent).hysteresis = 20.5;  // the warning band is 40 mA wide
         // Half of the width is 0.55 V. With 1.1 a value would have to be at least 3.6 and at most
         // 2.5 to clear.
         c.Of(6, Quantity::kVoltage).hysteresis = 1.1;   // as wide as the fail band
     },
     {"channel 4 current: the hysteresis 20.5 mA is more than half the warning band's width: its "
      "alarm could never clear",
      "channel 6 voltage: the hysteresis 1.1 V is more than half the fail band's width: its alarm "
      "could never clear"}},
};

TEST(Limits, AConfigurationIsRefusedWithWhatIsWrongInWords) {
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        LimitsConfig config;
        // Every channel as the operator's example file sets it.
        for (int channel = 1; channel <= core::kChannels; ++channel) {
            // Replaces the channel's whole limit for the current, so the change under test has to
            // come after this loop or it would be overwritten.
            config.Of(channel, Quantity::kCurrent) = Current(300, 400, [](core::Limit& l) {
                l.warning = {330.0, 370.0};
                l.delay = milliseconds(1000);
            });
            config.Of(channel, Quantity::kVoltage).fail = {2.5, 3.6};
        }
        config.silence = milliseconds(5000);
        c.change(config);
        // Compares the whole list, so a problem too many, one missing or one out of order fails
        // the case.
        EXPECT_EQ(core::LimitsProblems(config), c.problems);
    }
}

}  // namespace
