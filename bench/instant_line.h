// SPDX-License-Identifier: MIT
// A serial line whose device answers at once: no 200 ms pause, no kernel, so what is left of a
// poll is the panel's own work (decoding, converting, captions, painting).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device/serial_port.h"

namespace bench {

// A status reply as the device lays it out (92 bytes), carrying the given readings.
std::vector<std::uint8_t> status_reply(const std::array<std::int16_t, 12>& volts,     // mV
                                       const std::array<std::int16_t, 12>& currents,  // mA
                                       const std::array<std::int16_t, 12>& powers);   // mW

class InstantLine final : public serial::Library, public serial::Port {
public:
    // true: every status reply moves every reading by 1, so all 36 captions change.
    bool changing = false;

    std::unique_ptr<serial::Port> open(std::uint16_t, int* result) override {
        *result = serial::kOk;
        return serial::borrowed(*this);
    }
    void pause(std::chrono::milliseconds) override {}

    int reconnect() override { return serial::kOk; }
    int set_line(int, int) override { return serial::kOk; }
    int flush(int) override;
    int write(const std::uint8_t* data, int count) override;
    int input_count() override { return static_cast<int>(pending_.size()); }
    int read(std::uint8_t* buffer, int count) override;
    serial::Status status() const override { return {}; }

private:
    std::vector<std::uint8_t> pending_;
    std::int16_t step_ = 0;
};

}  // namespace bench
