// SPDX-License-Identifier: MIT
#include "sim/led_model.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sim {
namespace {

// Steps a seeded LED model and checks what it reports: the readings of each channel, the
// compliance mask and the hottest temperature. The helpers acc and apc build a drive with a
// current or a power set point, by default for all twelve channels in the mask. A model keeps
// state from step to step, so the tests of settling and warm-up repeat one drive through run and
// look at the last result. Most limits are written in terms of the model's own noise and rating
// constants.
constexpr std::uint16_t kAll = 0x0FFF;

Drive acc(std::int16_t ma, std::uint16_t mask = kAll) { return {Method::acc, ma, 0, mask}; }
Drive apc(std::int16_t mw, std::uint16_t mask = kAll) { return {Method::apc, 0, mw, mask}; }

// Returns only the last step's result, or a default one when steps is 0. The model is taken by
// reference, so a later call carries on from the state this one left.
Led_model::Result run(Led_model& m, const Drive& d, int steps, const Led_faults& f = {}) {
    Led_model::Result r;
    for (int i = 0; i < steps; ++i) r = m.step(d, f);
    return r;
}

TEST(LedModel, ChannelsOutsideTheMaskReadZero) {
    Led_model m(3);
    const auto r = run(m, acc(500, 0x0805), 5);
    for (int i = 0; i < kChannels; ++i) {
        // 0x0805 has bits 0, 2 and 11 set, so channels 1, 3 and 12 are driven. The others must
        // equal a default Reading exactly, with no noise allowed.
        if ((0x0805 >> i) & 1) {
            EXPECT_GT(r.readings[i].ma, 400) << "channel " << i + 1;
        } else {
            EXPECT_EQ(r.readings[i], Reading{}) << "channel " << i + 1;
        }
    }
}

// A set point may lie outside the rating; expected_ma is the value after clamping. In a compliance
// case it is a bound that the current must stay below, not a value to reach.
struct AccCase {
    std::int16_t bias;  // mA as sent
    int expected_ma;    // what flows
    bool at_compliance;
};

class LedModelAcc : public testing::TestWithParam<AccCase> {};

TEST_P(LedModelAcc, CurrentFollowsTheSetPoint) {
    const AccCase c = GetParam();
    Led_model m(11);
    const auto r = m.step(acc(c.bias), {});
    // One drive goes to every channel, so the mask is all or nothing here.
    EXPECT_EQ(r.compliance, c.at_compliance ? kAll : 0);
    for (int i = 0; i < kChannels; ++i) {
        const Reading& x = r.readings[i];
        if (c.at_compliance) {
            EXPECT_LT(x.ma, c.expected_ma);  // the LED would need more than the output can give
            EXPECT_NEAR(x.mv, Led_model::kComplianceV * 1000, Led_model::kNoiseMv + 1);
        } else {
            EXPECT_NEAR(x.ma, c.expected_ma, Led_model::kNoiseMa);
            EXPECT_LT(x.mv, Led_model::kComplianceV * 1000);
        }
        // Millivolts times milliamps are microwatts, hence the division: 3000 mV at 350 mA is 1050
        // mW. The margin of 1 mW leaves room for rounding.
        EXPECT_NEAR(x.mw, x.mv * x.ma / 1000.0, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SetPoints, LedModelAcc,
    testing::Values(AccCase{0, 0, false}, AccCase{20, 20, false}, AccCase{350, 350, false},
                    AccCase{1000, 1000, false}, AccCase{-200, 0, false},  // clamps to off
                    AccCase{2000, 2000, true},
                    AccCase{32767, 2000, true}));  // clamps to the rating, then compliance

TEST(LedModel, ForwardVoltageIsAPlausibleLed) {
    Led_model m(5);
    const auto r = m.step(acc(350), {});
    for (int i = 0; i < kChannels; ++i) {
        EXPECT_GT(r.readings[i].mv, 2700);
        EXPECT_LT(r.readings[i].mv, 3500);
    }
    // A diode: doubling the current adds far less than double the voltage.
    Led_model cold(5);
    // A fresh model with the same seed has the same LEDs and no heat from the step above, so the
    // current is the only difference between the two readings.
    const auto doubled = cold.step(acc(700), {});
    EXPECT_LT(doubled.readings[0].mv, 1.3 * r.readings[0].mv);
    EXPECT_GT(doubled.readings[0].mv, r.readings[0].mv);
}

TEST(LedModel, ApcSettlesOnThePowerTarget) {
    Led_model m(7);
    const auto first = m.step(apc(1000), {});
    const auto settled = run(m, apc(1000), 30);
    for (int i = 0; i < kChannels; ++i) {
        EXPECT_LT(first.readings[i].mw, 900) << "the loop needs time";
        EXPECT_NEAR(settled.readings[i].mw, 1000, 10) << "channel " << i + 1;
    }
    // Different LEDs need different currents for the same power.
    EXPECT_NE(settled.readings[0].ma, settled.readings[1].ma);
}

TEST(LedModel, ApcTargetBeyondReachStopsAtCompliance) {
    Led_model m(7);
    const auto r = run(m, apc(30000), 30);
    EXPECT_EQ(r.compliance, kAll);
    for (const auto& x : r.readings) {
        EXPECT_NEAR(x.mv, 5000, Led_model::kNoiseMv + 1);
        EXPECT_LT(x.mw, Led_model::kMaxPowerW * 1000);
    }
}

TEST(LedModel, OpenAndShortedLeds) {
    Led_faults f{};
    f[2] = Led_fault::open;
    f[3] = Led_fault::shorted;
    // Each drive gets a new model, so nothing heated or settled in the ACC pass reaches the APC
    // pass.
    for (const Drive& d : {acc(350), apc(1000)}) {
        Led_model m(9);
        const auto r = run(m, d, 20, f);
        const Reading open = r.readings[2];
        const Reading shorted = r.readings[3];
        EXPECT_NEAR(open.mv, 5000, Led_model::kNoiseMv + 1);
        EXPECT_NEAR(open.ma, 0, Led_model::kNoiseMa);
        // Fault index 2 is bit 2, so the mask must be exactly 4. The shorted channel stays far
        // below the voltage limit and must not be flagged.
        EXPECT_EQ(r.compliance, 1u << 2);
        EXPECT_LT(shorted.mv, 150);
        EXPECT_GE(shorted.ma, 349);  // ACC keeps its current; APC runs to the rating chasing power
        EXPECT_GT(r.readings[4].mv, 2500);  // neighbours unaffected
    }
}

TEST(LedModel, WarmUpLowersTheForwardVoltage) {
    Led_model m(13);
    const Drive d = acc(1000, 0x0001);
    const int cold = m.step(d, {}).readings[0].mv;
    const auto warm = run(m, d, 200);
    EXPECT_GT(warm.hottest_c, 50.0);
    EXPECT_LT(warm.readings[0].mv, cold - 40);
    // Switched off it cools back down.
    EXPECT_LT(run(m, acc(0, 0), 200).hottest_c, 26.0);
}

TEST(LedModel, SameSeedSameReadingsOtherSeedOthers) {
    Led_model a(42), b(42), c(43);
    bool differs = false;
    for (int step = 0; step < 20; ++step) {
        // Steps 0 to 9 use ACC and 10 to 19 APC, so the switch between them must repeat exactly
        // too.
        const Drive d = step < 10 ? acc(350) : apc(800);
        const auto ra = a.step(d, {});
        EXPECT_EQ(ra.readings, b.step(d, {}).readings) << "step " << step;
        // Once a difference is found the short circuit stops stepping c; one differing step is
        // enough.
        differs = differs || ra.readings != c.step(d, {}).readings;
    }
    EXPECT_TRUE(differs);
}

TEST(LedModel, ChannelsDifferALittle) {
    Led_model m(1);
    const auto r = m.step(acc(350), {});
    int lo = r.readings[0].mv, hi = lo;
    for (const auto& x : r.readings) {
        // The explicit int lets a reading of another integer type be compared with lo; std::min
        // could not deduce a common type.
        lo = std::min<int>(lo, x.mv);
        hi = std::max<int>(hi, x.mv);
    }
    EXPECT_GT(hi - lo, 10);
    EXPECT_LT(hi - lo, 400);
}

}  // namespace
}  // namespace sim
