// SPDX-License-Identifier: MIT
#include "sim/led_model.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace sim {
namespace {

// The largest current in [0, max] at which `rising(amps)` stays at or below `limit`.
double solve_rising(const std::function<double(double)>& rising, double limit, double max) {
    // Returns max itself when the limit does not bind; the search below could only approach it.
    if (rising(max) <= limit) {
        return max;
    }
    double lo = 0.0;
    double hi = max;
    // Sixty halvings narrow the bracket to max / 2^60. lo moves only to points tested to be within
    // the limit, which is why lo is returned and not hi.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (rising(mid) <= limit ? lo : hi) = mid;
    }
    return lo;
}

std::int16_t to_word(double value) {
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

}  // namespace

Led_model::Led_model(std::uint64_t seed) : rng_(seed) {
    // Parts from one reel: close to each other, never identical.
    auto spread = [this] { return 2 * uniform() - 1; };
    // Four draws per channel in a fixed order, so the same seed makes the same parts. The
    // ideality, for one, lands between 1.96 and 2.04.
    for (auto& p : params_) {
        p.ideality = 2.0 * (1 + 0.02 * spread());
        p.saturation_a = 1e-22 * std::exp(0.5 * spread());
        p.series_ohm = 1.5 * (1 + 0.1 * spread());
        p.thermal_k_per_w = 10.0 * (1 + 0.1 * spread());
    }
}

double Led_model::forward_v(const Led_params& p, double amps, double junction_c) {
    if (amps <= 0) {
        return 0.0;
    }
    // The diode equation solved for voltage, V = n * Vt * ln(1 + I / Is); series resistance and
    // the shift with temperature are added below.
    const double diode = p.ideality * kThermalV * std::log1p(amps / p.saturation_a);
    return std::max(0.0, diode + amps * p.series_ohm + kTempcoVPerK * (junction_c - kAmbientC));
}

Led_model::Result Led_model::step(const Drive& drive, const Led_faults& faults) {
    Result result;
    result.hottest_c = std::numeric_limits<double>::lowest();
    for (int i = 0; i < kChannels; ++i) {
        Channel& ch = channels_[i];
        const Led_params& p = params_[i];
        const bool on = (drive.mask >> i) & 1;
        double volts = 0.0;
        if (!on) {
            // Forgetting the current makes APC climb from zero again when the channel is switched
            // back on.
            ch.amps = 0.0;
        } else if (faults[i] == Led_fault::open) {
            // Nothing can flow, so the output rises until it meets its limit.
            ch.amps = 0.0;
            volts = kComplianceV;
            result.compliance |= 1u << i;
        } else {
            const auto volts_at = [&](double a) {
                return faults[i] == Led_fault::shorted ? a * kShortOhm
                                                       : forward_v(p, a, ch.junction_c);
            };
            if (drive.method == Method::acc) {
                ch.amps = std::clamp(drive.acc_bias / 1000.0, 0.0, kMaxA);
            } else {
                const double target_w = std::clamp(drive.apc_bias / 1000.0, 0.0, kMaxPowerW);
                const double wanted =
                    solve_rising([&](double a) { return a * volts_at(a); }, target_w, kMaxA);
                // Each step closes the share kApcGain of the remaining gap, whereas ACC jumps
                // straight to its bias.
                ch.amps += kApcGain * (wanted - ch.amps);
            }
            // Applies to both methods: the current is cut to what kComplianceV can drive, and the
            // channel's bit is set only if a cut was needed.
            const double limit = solve_rising(volts_at, kComplianceV, kMaxA);
            if (ch.amps > limit) {
                ch.amps = limit;
                result.compliance |= 1u << i;
            }
            volts = volts_at(ch.amps);
        }
        const double watts = volts * ch.amps;
        const double settled_c = kAmbientC + p.thermal_k_per_w * watts;
        // Channels that are off pass here too, with zero watts, and cool towards ambient. The
        // exponential form cannot overshoot settled_c, however long the step is.
        ch.junction_c += (settled_c - ch.junction_c) * (1 - std::exp(-kStepS / kThermalTauS));
        result.hottest_c = std::max(result.hottest_c, ch.junction_c);

        if (on) {
            // The device computes power from its own (noisy) measurements, as real ones do.
            const double mv = std::round(volts * 1000 + noise(kNoiseMv));
            const double ma = std::round(ch.amps * 1000 + noise(kNoiseMa));
            // mV times mA is microwatts, hence the division: 3100 mV at 350 mA gives 1085 mW.
            result.readings[i] = {to_word(mv), to_word(ma), to_word(mv * ma / 1000)};
        }
    }
    return result;
}

// Scales the upper 53 bits of a draw by 2^-53, giving a value from 0 up to but not including 1.
double Led_model::uniform() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

// Triangular, so small errors are common and the peak is never exceeded.
double Led_model::noise(double peak) { return (uniform() + uniform() - 1) * peak; }

}  // namespace sim
