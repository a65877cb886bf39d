// SPDX-License-Identifier: MIT
#include "core/plot_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "text/number_text.h"

namespace core {

namespace {

using std::chrono::seconds;

// 10^e as the nearest double: exact up to 10^22.
double PowerOfTen(int e) {
    // Entries can be exact because 5^22 still fits a double's 53-bit significand. Other exponents
    // go to std::pow, whose last bit may differ between math libraries.
    static constexpr std::array<double, 23> kExact = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e >= 0 && e < static_cast<int>(kExact.size())) return kExact[static_cast<std::size_t>(e)];
    return std::pow(10.0, e);
}

// mantissa * 10^exponent as the nearest double: one rounding while both parts are exact.
double DecimalValue(std::int64_t mantissa, int exponent) {
    const auto m = static_cast<double>(mantissa);
    // A negative exponent divides by the exact 10^n instead of multiplying by an inexact 10^-n: 3
    // / 10 is the double nearest to 0.3, while 3 * 0.1 comes out one bit higher.
    return exponent >= 0 ? m * PowerOfTen(exponent) : m / PowerOfTen(-exponent);
}

// mantissa * 10^exponent in plain decimal notation, digit for digit.
std::string DecimalText(std::int64_t mantissa, int exponent, std::string_view decimal_point) {
    if (mantissa == 0) return "0";
    // The negation is done in unsigned arithmetic, which is defined even for the smallest int64,
    // whose magnitude no int64 can hold.
    std::string digits = std::to_string(mantissa < 0 ? -static_cast<std::uint64_t>(mantissa)
                                                     : static_cast<std::uint64_t>(mantissa));
    std::string text = mantissa < 0 ? "-" : "";
    if (exponent >= 0) return text + digits + std::string(static_cast<std::size_t>(exponent), '0');
    const auto decimals = static_cast<std::size_t>(-exponent);
    // Pads with zeros until one digit is left for the integer part: 5 with exponent -3 becomes
    // "0005", which splits into "0" and "005" and reads 0.005.
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    std::string fraction = digits.substr(digits.size() - decimals);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text += digits.substr(0, digits.size() - decimals);
    // Trailing zeros are gone by now, so 250 with exponent -2 reads 2.5, and 200 with exponent -2
    // reads 2 with no point.
    if (!fraction.empty()) {
        text += decimal_point;
        text += fraction;
    }
    return text;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero, so a quotient with a remainder and operands of opposite
    // sign is one too high: FloorDiv(-1, 86400) is -1, not 0. The callers below get a ceiling as
    // -FloorDiv(-a, b).
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Converts the word 1 on the quantity's first channel. The result serves for all its channels, so
// the scale has to depend on the quantity alone.
double Resolution(Quantity quantity) { return ValueOfWord(SeriesOf(quantity, 0), 1); }

// The two times and the columns belong together: TimeAt spreads t0_ to t1_ over the columns, and
// Width() reports how many columns there are, not the width asked for.
void Plot::Build(const History& history, History::Time t0, History::Time t1, int width) {
    t0_ = t0;
    t1_ = t1;
    history.Summarize(t0, t1, width, columns_);
}

ColumnValue Plot::At(int series, int x) const {
    const History::ColumnWords& c = columns_[static_cast<std::size_t>(x)];
    ColumnValue v;
    // A series without a value here returns the defaults, with min and max at 0; has_value tells
    // that from a real 0.
    if (!c.Has(series)) return v;
    const auto s = static_cast<std::size_t>(series);
    v.has_value = true;
    v.connected_to_previous = c.Joined(series);
    v.min = ValueOfWord(series, c.min[s]);
    v.max = ValueOfWord(series, c.max[s]);
    return v;
}

History::Time Plot::TimeAt(double x) const {
    const std::chrono::duration<double, History::Clock::period> span = t1_ - t0_;
    // Before the first Build there are no columns; a width of 1 avoids dividing by zero.
    const double width = columns_.empty() ? 1.0 : static_cast<double>(columns_.size());
    // The fraction of the span is taken in floating point and rounded to the clock's tick: 60 s
    // over 600 columns puts x = 150 at t0 + 15 s. x is not clamped, so a position outside the plot
    // gives a time outside it.
    return t0_ + std::chrono::round<History::Clock::duration>(span * (x / width));
}

ValueRange Plot::Range(Quantity quantity, std::bitset<kChannels> channels) const {
    // Starting with lo above hi marks "nothing found yet", and both stay that way if no chosen
    // channel has a value in the plot.
    int lo = std::numeric_limits<int>::max();
    int hi = std::numeric_limits<int>::min();
    for (const History::ColumnWords& c : columns_) {
        for (int channel = 0; channel < kChannels; ++channel) {
            const int series = SeriesOf(quantity, channel);
            if (!channels[static_cast<std::size_t>(channel)] || !c.Has(series)) continue;
            // The extremes are sought among the raw words and only the two winners are converted.
            // That needs ValueOfWord to rise with the word and to scale the channels of a quantity
            // alike.
            lo = std::min<int>(lo, c.min[static_cast<std::size_t>(series)]);
            hi = std::max<int>(hi, c.max[static_cast<std::size_t>(series)]);
        }
    }
    const double resolution = Resolution(quantity);
    // Any lo above hi makes ShowRange return its range for no values.
    if (lo > hi) return ShowRange(1, 0, resolution);
    const int series = SeriesOf(quantity, 0);
    return ShowRange(ValueOfWord(series, static_cast<std::int16_t>(lo)),
                     ValueOfWord(series, static_cast<std::int16_t>(hi)), resolution);
}

ValueRange ShowRange(double lo, double hi, double resolution) {
    // Written as a negated comparison so that a NaN bound also ends here, with the default range
    // of 0 to 1.
    if (!(lo <= hi)) return {};
    if (hi > lo) {
        // For example 10 to 30 has a margin of 1 and is shown as 9 to 31.
        const double margin = (hi - lo) * 0.05;
        return {lo - margin, hi + margin};
    }
    // With a resolution of 1, a flat line at 200 is shown from 190 to 210, and one at 0 from -1 to
    // 1. Without the floor, a line at 0 would get a range of no height.
    const double pad = std::max(std::fabs(lo) * 0.05, resolution);
    return {lo - pad, lo + pad};
}

std::vector<ValueTick> ValueTicks(ValueRange range, int max_ticks, std::string_view decimal_point) {
    const double lo = range.lo;
    const double hi = range.hi;
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi || max_ticks < 1) return {};
    if (lo == hi) return {{lo, text::FloatToText(lo, decimal_point)}};

    // Multiples of a step stay exact integers up to here, so labels and values stay exact.
    constexpr double kExactLimit = 4503599627370496.0;     // 2^52
    const double rough = hi / max_ticks - lo / max_ticks;  // never overflows
    // Bounds so close that their quotients round to the same double give no step to start from,
    // and log10 below needs a positive number.
    if (!(rough > 0)) return {};
    // Starts a decade below the rough step, where steps are still too fine, so that the first one
    // that fits is also the smallest.
    const int start = static_cast<int>(std::floor(std::log10(rough))) - 1;
    // Steps are tried in rising order. For 0 to 10 with at most 5 ticks the rough step is 2 and
    // the search starts at 0.1; step 2 would give 6 ticks, so step 5 wins with 0, 5 and 10.
    for (int exponent = start; exponent < start + 4; ++exponent) {
        for (const int mantissa : {1, 2, 5}) {
            const double step = DecimalValue(mantissa, exponent);
            if (step == 0 || !std::isfinite(step)) return {};
            // A hair of slack, so a bound that is itself a multiple stays a tick.
            const double first = std::ceil(lo / step - 1e-9);
            // first and last count steps from zero, not from lo, which is what keeps ticks on
            // round values.
            const double last = std::floor(hi / step + 1e-9);
            if (last - first + 1 > max_ticks) continue;
            // Checked before the casts below, which are defined only for values that an int64 can
            // hold. It gives up when the range is tiny compared with its distance from zero.
            if (std::max(std::fabs(first), std::fabs(last)) > kExactLimit) return {};
            std::vector<ValueTick> ticks;
            for (auto k = static_cast<std::int64_t>(first); k <= static_cast<std::int64_t>(last);
                 ++k) {
                // Each tick is computed from its own integer multiple instead of adding the step
                // up, so errors do not accumulate: the third multiple of 0.1 is 3 with exponent
                // -1, labelled 0.3.
                const std::int64_t multiple = k * mantissa;
                ticks.push_back({DecimalValue(multiple, exponent),
                                 DecimalText(multiple, exponent, decimal_point)});
            }
            return ticks;
        }
    }
    return {};
}

// Breaks the same instant down into local and UTC calendar fields and subtracts one from the
// other. A time the library cannot break down counts as offset 0.
std::chrono::seconds SystemUtcOffset(History::Time when) {
    const std::time_t t = History::Clock::to_time_t(when);
    const std::tm* local_ptr = std::localtime(&t);
    if (local_ptr == nullptr) return seconds{0};
    const std::tm local = *local_ptr;  // gmtime may reuse the same buffer
    const std::tm* utc_ptr = std::gmtime(&t);
    if (utc_ptr == nullptr) return seconds{0};
    const std::tm utc = *utc_ptr;
    // Reads the fields as if they were UTC. The date has to take part: 00:30 local on the 1st
    // against 23:30 UTC on the 31st must give +3600 s, not -23 hours.
    auto as_seconds = [](const std::tm& tm) {
        using namespace std::chrono;
        const sys_days day = year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                             static_cast<unsigned>(tm.tm_mday);
        return day.time_since_epoch() + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
    };
    return std::chrono::duration_cast<seconds>(as_seconds(local) - as_seconds(utc));
}

namespace {

constexpr std::int64_t kDay = 86'400;

// "14:05:30", "14:05", or the date at midnight, for a local time in seconds since the epoch.
std::string TimeLabel(std::int64_t local, std::int64_t step) {
    using namespace std::chrono;
    // Rounding down keeps in_day within 0 to 86399 before 1970 too: local second -1 is day -1 at
    // 23:59:59.
    const std::int64_t day = FloorDiv(local, kDay);
    const std::int64_t in_day = local - day * kDay;
    char text[32];
    // Steps of whole days land on midnight, so their labels are dates throughout.
    if (step >= 60 && in_day == 0) {
        const year_month_day date{sys_days{days{day}}};
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    } else if (step < 60) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(in_day / 3600),
                      static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(in_day / 3600),
                      static_cast<int>(in_day / 60 % 60));
    }
    return text;
}

// The ticks of one step, or none when there would be more than max_ticks.
std::optional<std::vector<TimeTick>> TicksOfStep(std::int64_t from, std::int64_t to,
                                                 std::int64_t step, int max_ticks,
                                                 const UtcOffset& utc_offset) {
    auto offset_at = [&](std::int64_t t) { return utc_offset(History::Time(seconds{t})).count(); };
    // The first round local time at or after `from`'s.
    std::int64_t offset = offset_at(from);
    std::int64_t local = from + offset;
    if (step < kDay) {
        // Rounds up to a multiple of the step: 1000 with a step of 300 becomes 1200, while 1200
        // stays.
        local = -FloorDiv(-local, step) * step;
    } else {
        // Days counted so that weeks and longer begin on a Monday (1970-01-05).
        const std::int64_t anchor = step >= 7 * kDay ? 4 : 0;
        const std::int64_t days = step / kDay;
        // The first midnight at or after the start, which the next line moves up to a day that is
        // a whole number of steps from the anchor. With 7-day steps, day 10 becomes day 11, Monday
        // 1970-01-12.
        const std::int64_t day = -FloorDiv(-local, kDay);
        local = (anchor - FloorDiv(anchor - day, days) * days) * kDay;
    }
    std::vector<TimeTick> ticks;
    for (;; local += step) {
        // The UTC time of this local time, with the offset in force then (it may have changed
        // since the last tick); none when the local time is skipped by a clock change.
        offset = offset_at(local - offset_at(local - offset));
        const std::int64_t t = local - offset;
        // The way out of the loop once the window is passed; the steps run in local time but the
        // bounds are UTC.
        if (t > to) break;
        // When clocks jump from 02:00 (UTC+1) to 03:00 (UTC+2), local 02:30 converts with +3600 to
        // 01:30 UTC, where +7200 is in force. The mismatch shows that this local time does not
        // exist.
        if (t < from || offset_at(t) != offset) continue;
        // Keeps the ticks strictly ascending where an offset change would bring one to or before
        // its predecessor.
        if (!ticks.empty() && History::Time(seconds{t}) <= ticks.back().time) continue;
        // Gives up at the first tick too many, so trying a one-second step on a span of months
        // costs only a few rounds.
        if (static_cast<int>(ticks.size()) == max_ticks) return std::nullopt;
        ticks.push_back({History::Time(seconds{t}), TimeLabel(local, step)});
    }
    return ticks;
}

}  // namespace

std::vector<TimeTick> TimeTicks(History::Time t0, History::Time t1, int max_ticks,
                                const UtcOffset& utc_offset) {
    if (t1 < t0 || max_ticks < 1) return {};
    // Both ends round inward to whole seconds so that no tick falls outside the window: 0.4 s to
    // 3.7 s gives 1 to 3.
    const std::int64_t from = std::chrono::ceil<seconds>(t0.time_since_epoch()).count();
    const std::int64_t to = std::chrono::floor<seconds>(t1.time_since_epoch()).count();
    static constexpr std::array<std::int64_t, 22> kSteps = {
        1,    2,    5,    10,    15,    30,    60,   120,      300,      600,       900,
        1800, 3600, 7200, 10800, 21600, 43200, kDay, 2 * kDay, 7 * kDay, 14 * kDay, 28 * kDay};
    // The table must stay ascending: the first step that fits is taken as the smallest.
    for (std::int64_t step : kSteps) {
        if (auto ticks = TicksOfStep(from, to, step, max_ticks, utc_offset)) return *ticks;
    }
    // Doubling 56 days keeps whole weeks, so the Monday anchor still holds. A large enough step
    // leaves at most one tick in the window, so the search ends because max_ticks is at least 1.
    for (std::int64_t step = 56 * kDay;; step *= 2) {
        if (auto ticks = TicksOfStep(from, to, step, max_ticks, utc_offset)) return *ticks;
    }
}

std::optional<PointerValues> ValuesAt(const History& history, History::Time when,
                                      History::Clock::duration max_distance) {
    const std::optional<History::Snapshot> snapshot = history.At(when, max_distance);
    if (!snapshot) return std::nullopt;
    PointerValues values;
    values.from = snapshot->from;
    values.to = snapshot->to;
    for (int series = 0; series < kSeries; ++series) {
        // A series missing from the snapshot keeps has_value false and its zeros, which are not
        // readings.
        if (!snapshot->Has(series)) continue;
        const auto s = static_cast<std::size_t>(series);
        values.values[s] = {true, ValueOfWord(series, snapshot->min[s]),
                            ValueOfWord(series, snapshot->max[s])};
    }
    return values;
}

}  // namespace core
