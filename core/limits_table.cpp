// SPDX-License-Identifier: MIT
#include "core/limits_table.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "text/number_text.h"

namespace core {

namespace {

// Converts limits to the text cells of an editable table and converts typed cells back, gathering
// messages about what is wrong. TableOf fills a fresh table from a setting; after editing,
// SettingOf trims and parses the cells, checks the bands and gives back either a complete new
// setting or the base it was handed. Both directions find a band's cell by the same quantity and
// side numbers, and both must be given the same decimal point, or the text written by one is
// misread by the other. No state is kept between calls.
constexpr Quantity kQuantities[] = {Quantity::kCurrent, Quantity::kVoltage, Quantity::kPower};
// The four columns of a quantity, in order, as a problem names them after the quantity.
constexpr const char* kSides[] = {"low", "high", "warn low", "warn high"};
// Cell index is quantity times this plus side, so voltage (1) warn low (2) is cell 1 * 4 + 2 = 6;
// three quantities fill the 12 band columns.
constexpr int kSidesPerQuantity = 4;
// The longest delay: a year, as the file takes.
constexpr double kMostSeconds = 366.0 * 24 * 3600;

// Side numbers follow kSides, with 3 falling to the default. The pointer leads into `limit`
// itself, so it can be written through and must not outlive it.
std::optional<double>* SideOf(Limit& limit, int side) {
    switch (side) {
        case 0:
            return &limit.fail.low;
        case 1:
            return &limit.fail.high;
        case 2:
            return &limit.warning.low;
        default:
            return &limit.warning.high;
    }
}

// A cell of nothing but spaces and tabs becomes "", which SettingOf takes as not set rather than
// as a bad number.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The number the operator typed, with the locale's decimal point; nullopt when it is none. Where
// the point is a comma, a full stop is refused rather than guessed at: "1.500" may mean 1500.
std::optional<double> NumberOf(const std::string& typed, const std::string& decimal_point) {
    std::string text = typed;
    if (!decimal_point.empty() && decimal_point != ".") {
        if (text.find('.') != std::string::npos) return std::nullopt;
        // Every decimal point is replaced, so "1,5" becomes "1.5" while "1,5,0" becomes "1.5.0",
        // which the end check below refuses. The replaced length is the separator's own, since it
        // may take several bytes.
        for (std::size_t at = text.find(decimal_point); at != std::string::npos;
             at = text.find(decimal_point, at + 1)) {
            text.replace(at, decimal_point.size(), ".");
        }
    }
    // from_chars accepts a leading minus but not a plus.
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12abc" would pass as 12 without
    // the end check. It also reads "inf" and "nan", which the finite check turns away.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string ColumnName(Quantity q, int side) { return std::string(NameOf(q)) + " " + kSides[side]; }

std::string Where(int channel, const std::string& column) {
    return "channel " + std::to_string(channel) + ", " + column + ": ";
}

// The problems of one channel's bands as typed: each low at most its high, the warning band
// inside the fail band.
void BandProblems(int channel, Quantity q, const Limit& limit, const std::string& decimal_point,
                  std::vector<std::string>& problems) {
    // Amounts in these messages are formatted again from the parsed value, so they may not look
    // exactly as typed.
    const auto amount = [&](double value) { return text::FloatToText(value, decimal_point); };
    const Band& fail = limit.fail;
    const Band& warning = limit.warning;
    // Only a low strictly above its high is a problem; equal sides pass, and an unset side is not
    // compared.
    if (fail.low && fail.high && *fail.low > *fail.high) {
        problems.push_back(Where(channel, ColumnName(q, 0)) + amount(*fail.low) + " is above " +
                           ColumnName(q, 1) + " " + amount(*fail.high));
    }
    if (warning.low && warning.high && *warning.low > *warning.high) {
        problems.push_back(Where(channel, ColumnName(q, 2)) + amount(*warning.low) + " is above " +
                           ColumnName(q, 3) + " " + amount(*warning.high));
    }
    for (int side = 2; side < kSidesPerQuantity; ++side) {
        const std::optional<double>& value = side == 2 ? warning.low : warning.high;
        if (!value) continue;
        // Each warning side is held against both fail sides: with a fail band of 300 to 400, a
        // warn low of 290 or of 420 is reported, while 300 itself passes.
        if ((fail.low && *value < *fail.low) || (fail.high && *value > *fail.high)) {
            problems.push_back(Where(channel, ColumnName(q, side)) + amount(*value) +
                               " is outside the fail band");
        }
    }
}

}  // namespace

std::vector<std::string> LimitsHeadings() {
    std::vector<std::string> headings;
    for (Quantity q : kQuantities) {
        std::string name = NameOf(q);
        // ASCII arithmetic, so NameOf must give a name starting with a lower-case letter: 'c'
        // becomes 'C'.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        for (const char* side : kSides) {
            headings.push_back(name + " " + side + " (" + UnitOf(q) + ")");
        }
    }
    headings.push_back("Delay (s)");
    headings.push_back("Switch off");
    return headings;
}

LimitsTable TableOf(const LimitsSetting& setting, const std::string& decimal_point) {
    LimitsTable table;
    table.beep = setting.beep;
    for (int channel = 1; channel <= kChannels; ++channel) {
        LimitsRow& row = table.rows[static_cast<std::size_t>(channel - 1)];
        for (Quantity q : kQuantities) {
            // A copy, because SideOf needs a Limit it may modify and `setting` is const.
            Limit limit = setting.config.Of(channel, q);
            for (int side = 0; side < kSidesPerQuantity; ++side) {
                const std::optional<double>& value = *SideOf(limit, side);
                if (value) {
                    row.bands[static_cast<std::size_t>(static_cast<int>(q) * kSidesPerQuantity +
                                                       side)] =
                        text::FloatToText(*value, decimal_point);
                }
            }
        }
        // One delay a channel, as the file gives it.
        const auto delay = setting.config.Of(channel, Quantity::kCurrent).delay;
        // No delay is shown as an empty cell, which SettingOf reads back as 0; 1500 ms is shown as
        // 1.5 with the locale's point.
        if (delay.count() != 0)
            row.delay_s = text::FloatToText(delay.count() / 1000.0, decimal_point);
        row.switch_off = setting.config.channels[static_cast<std::size_t>(channel - 1)].switch_off;
    }
    return table;
}

LimitsSetting SettingOf(const LimitsTable& table, const LimitsSetting& base,
                        const std::string& decimal_point, std::vector<std::string>* problems) {
    // Starting from a copy of `base` carries over whatever the table has no column for.
    LimitsSetting setting = base;
    setting.beep = table.beep;
    std::vector<std::string> found;
    for (int channel = 1; channel <= kChannels; ++channel) {
        const LimitsRow& row = table.rows[static_cast<std::size_t>(channel - 1)];
        std::chrono::milliseconds delay{0};
        if (const std::string typed = Trimmed(row.delay_s); !typed.empty()) {
            const std::optional<double> seconds = NumberOf(typed, decimal_point);
            if (!seconds) {
                found.push_back(Where(channel, "delay") + "'" + typed + "' is not a number");
            } else if (*seconds < 0) {
                found.push_back(Where(channel, "delay") + typed + " is negative");
            } else if (*seconds > kMostSeconds) {
                found.push_back(Where(channel, "delay") + typed + " is longer than a year");
            } else {
                // Rounded to the nearest millisecond, so 0.0004 s becomes 0. The range checks come
                // first, which keeps the product far within what llround can return.
                delay = std::chrono::milliseconds(std::llround(*seconds * 1000));
            }
        }
        for (Quantity q : kQuantities) {
            Limit& limit = setting.config.Of(channel, q);
            // The single delay cell goes to all three quantities; TableOf relies on this when it
            // reads back only the current's.
            limit.delay = delay;
            bool numbers = true;
            for (int side = 0; side < kSidesPerQuantity; ++side) {
                const std::string typed = Trimmed(row.bands[static_cast<std::size_t>(
                    static_cast<int>(q) * kSidesPerQuantity + side)]);
                std::optional<double>& value = *SideOf(limit, side);
                // Clears the limit inherited from `base`, so emptying a cell removes that limit
                // instead of leaving the old one in force.
                value.reset();
                if (typed.empty()) continue;
                value = NumberOf(typed, decimal_point);
                if (!value) {
                    found.push_back(Where(channel, ColumnName(q, side)) + "'" + typed +
                                    "' is not a number");
                    numbers = false;
                }
            }
            // A cell that failed to parse is left unset, so the band is judged only when all its
            // typed cells were numbers.
            if (numbers) BandProblems(channel, q, limit, decimal_point, found);
        }
        setting.config.channels[static_cast<std::size_t>(channel - 1)].switch_off = row.switch_off;
    }
    // What the table does not show (hysteresis, silence) was base's; anything still wrong is
    // said in the judge's words.
    if (found.empty()) found = LimitsProblems(setting.config);
    // Assigned, not appended: the caller's earlier messages are replaced, and an empty list means
    // success. A null pointer is allowed.
    if (problems != nullptr) *problems = found;
    // All or nothing: one bad cell means none of the edits are taken, not even those of other
    // channels or the beep.
    return found.empty() ? setting : base;
}

// Copies the text as typed, without parsing, so a mistake in the source row is repeated in every
// row and reported by SettingOf for each channel. A channel out of range leaves the table as it
// was.
void ApplyToAll(LimitsTable& table, int channel) {
    if (channel < 1 || channel > kChannels) return;
    const LimitsRow row = table.rows[static_cast<std::size_t>(channel - 1)];
    for (LimitsRow& each : table.rows) each = row;
}

}  // namespace core
