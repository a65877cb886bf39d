// SPDX-License-Identifier: MIT
// Twelve LEDs on constant-current outputs: what the device would measure on each channel.
//
// Model time moves only by one fixed step per status reply, never by the clock, so a seed
// and a sequence of requests always give the same readings.
#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "sim/protocol.h"

namespace sim {

enum class Led_fault : std::uint8_t { none, open, shorted };
using Led_faults = std::array<Led_fault, kChannels>;

// What the device asks of its outputs.
struct Drive {
    Method method = Method::acc;
    std::int16_t acc_bias = 0;  // mA, current set-point
    std::int16_t apc_bias = 0;  // mW, electrical power target
    std::uint16_t mask = 0;
};

struct Led_params {
    double saturation_a;  // diode saturation current
    double ideality;      // emission coefficient n
    double series_ohm;
    double thermal_k_per_w;  // junction to ambient
};

class Led_model {
public:
    static constexpr double kStepS = 0.5;        // model time per status reply (the panel's poll)
    static constexpr double kComplianceV = 5.0;  // the outputs cannot drive above this
    static constexpr double kMaxA = 2.0;         // output rating; higher set-points are clamped
    static constexpr double kMaxPowerW = 10.0;   // APC targets are clamped to this
    static constexpr double kAmbientC = 25.0;
    static constexpr double kThermalTauS = 20.0;  // warm-up time constant
    static constexpr double kTempcoVPerK = -0.002;
    static constexpr double kThermalV = 0.025693;  // kT/q at 25 degC
    static constexpr double kShortOhm = 0.05;      // a shorted LED leaves the wiring
    static constexpr double kApcGain = 0.5;  // fraction of the error the APC loop closes per step
    static constexpr double kNoiseMv = 3.0;  // measurement noise, peak
    static constexpr double kNoiseMa = 1.0;

    explicit Led_model(std::uint64_t seed);

    struct Result {
        Readings readings{};
        std::uint16_t compliance = 0;  // channels held at the compliance voltage
        double hottest_c = kAmbientC;
    };

    // One model step: set the outputs, let the junctions warm or cool, measure.
    Result step(const Drive& drive, const Led_faults& faults);

    const Led_params& params(int channel_index) const { return params_[channel_index]; }

    // Forward voltage of an LED at a current and junction temperature.
    static double forward_v(const Led_params& p, double amps, double junction_c);

private:
    struct Channel {
        double amps = 0.0;
        double junction_c = kAmbientC;
    };
    double uniform();  // [0, 1)
    double noise(double peak);

    std::mt19937_64 rng_;
    std::array<Led_params, kChannels> params_{};
    std::array<Channel, kChannels> channels_{};
};

}  // namespace sim
