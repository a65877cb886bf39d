// SPDX-License-Identifier: MIT
// A value as JSON with the digits the readings log writes, so the messages published and the
// run's report say what the log says: 3.038 rather than the product's 3.0380000000000003, a mean
// of 3.0494 rather than 3.0494000000000003, and a whole number as one.
#pragma once

#include <nlohmann/json.hpp>

namespace core {

// `value` as text::FloatToText writes it in a log row, as a JSON number.
nlohmann::ordered_json LogDigits(double value);

}  // namespace core
