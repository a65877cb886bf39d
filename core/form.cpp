// SPDX-License-Identifier: MIT
#include "core/form.h"

#include <algorithm>
#include <iterator>

namespace core::form {
namespace {

using K = Kind;
using F = Font;
using L = Look;

// name, ID, kind, Left, Top, Width, Height, text, font, look, tab stop
constexpr Control kControls[] = {
    {"ComboBox1", kComboBox1, K::kComboBox, 192, 8, 145, 28, "", F::kInput, L::kPlain, true},
    {"ComboBox2", kComboBox2, K::kComboBox, 192, 40, 145, 28, "", F::kInput, L::kPlain, true},
    {"Edit1", kEdit1, K::kEdit, 192, 72, 143, 28, "100", F::kInput, L::kPlain, true},
    {"Button1", kButton1, K::kButton, 352, 72, 137, 30, "Setup", F::kInput, L::kPlain, true},
    {"Select1", Select(1), K::kCheckBox, 24, 152, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select2", Select(2), K::kCheckBox, 24, 184, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select3", Select(3), K::kCheckBox, 24, 216, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select4", Select(4), K::kCheckBox, 24, 248, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select5", Select(5), K::kCheckBox, 24, 280, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select6", Select(6), K::kCheckBox, 24, 312, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select7", Select(7), K::kCheckBox, 24, 344, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select8", Select(8), K::kCheckBox, 24, 376, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select9", Select(9), K::kCheckBox, 24, 408, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select10", Select(10), K::kCheckBox, 24, 440, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select11", Select(11), K::kCheckBox, 24, 472, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Select12", Select(12), K::kCheckBox, 24, 504, 17, 17, " ", F::kLarge, L::kPlain, true},
    {"Button2", kButton2, K::kButton, 40, 557, 137, 33, "Start", F::kInput, L::kPlain, true},
    {"Button3", kButton3, K::kButton, 192, 557, 137, 33, "Stop", F::kInput, L::kPlain, true},
    {"Button4", kButton4, K::kButton, 344, 557, 137, 33, "Close", F::kInput, L::kPlain, true},
    {"CheckBox13", kCheckBox13, K::kCheckBox, 24, 120, 121, 17, " Check All ", F::kLarge, L::kPlain,
     true},
    {"Label1", kLabel1, K::kLabel, 88, 8, 66, 24, "Fixture", F::kLarge, L::kPlain, false},
    {"Label2", kLabel2, K::kLabel, 56, 41, 127, 24, "Meas.Method", F::kLarge, L::kPlain, false},
    {"Label3", kLabel3, K::kLabel, 96, 75, 40, 24, "Bias", F::kLarge, L::kPlain, false},
    {"Label31", kLabel31, K::kLabel, 195, 122, 89, 23, "Current[mA]", F::kHeading, L::kPlain,
     false},
    {"Label32", kLabel32, K::kLabel, 320, 122, 57, 23, "Volt[V]", F::kHeading, L::kPlain, false},
    {"Label33", kLabel33, K::kLabel, 403, 122, 89, 23, "Power[mW]", F::kHeading, L::kPlain, false},
    {"Panel1", Panel(1), K::kLabel, 64, 150, 116, 27, "Channel #1", F::kForm, L::kPanel, false},
    {"Panel2", Panel(2), K::kLabel, 64, 182, 116, 27, "Channel #2", F::kForm, L::kPanel, false},
    {"Panel3", Panel(3), K::kLabel, 64, 214, 116, 27, "Channel #3", F::kForm, L::kPanel, false},
    {"Panel4", Panel(4), K::kLabel, 64, 246, 116, 27, "Channel #4", F::kForm, L::kPanel, false},
    {"Panel5", Panel(5), K::kLabel, 64, 278, 116, 27, "Channel #5", F::kForm, L::kPanel, false},
    {"Panel6", Panel(6), K::kLabel, 64, 310, 116, 27, "Channel #6", F::kForm, L::kPanel, false},
    {"Panel7", Panel(7), K::kLabel, 64, 342, 116, 27, "Channel #7", F::kForm, L::kPanel, false},
    {"Panel8", Panel(8), K::kLabel, 64, 374, 116, 27, "Channel #8", F::kForm, L::kPanel, false},
    {"Panel9", Panel(9), K::kLabel, 64, 406, 116, 27, "Channel #9", F::kForm, L::kPanel, false},
    {"Panel10", Panel(10), K::kLabel, 64, 438, 116, 27, "Channel #10", F::kForm, L::kPanel, false},
    {"Panel11", Panel(11), K::kLabel, 64, 470, 116, 27, "Channel #11", F::kForm, L::kPanel, false},
    {"Panel12", Panel(12), K::kLabel, 64, 502, 116, 27, "Channel #12", F::kForm, L::kPanel, false},
    {"Label_Current1", LabelCurrent(1), K::kLabel, 188, 150, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt1", LabelVolt(1), K::kLabel, 289, 150, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power1", LabelPower(1), K::kLabel, 391, 150, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current2", LabelCurrent(2), K::kLabel, 188, 182, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt2", LabelVolt(2), K::kLabel, 289, 182, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power2", LabelPower(2), K::kLabel, 391, 182, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current3", LabelCurrent(3), K::kLabel, 188, 214, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt3", LabelVolt(3), K::kLabel, 289, 214, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power3", LabelPower(3), K::kLabel, 391, 214, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current4", LabelCurrent(4), K::kLabel, 188, 246, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt4", LabelVolt(4), K::kLabel, 289, 246, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power4", LabelPower(4), K::kLabel, 391, 246, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current5", LabelCurrent(5), K::kLabel, 188, 278, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt5", LabelVolt(5), K::kLabel, 289, 278, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power5", LabelPower(5), K::kLabel, 391, 278, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current6", LabelCurrent(6), K::kLabel, 188, 310, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt6", LabelVolt(6), K::kLabel, 289, 310, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power6", LabelPower(6), K::kLabel, 391, 310, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current7", LabelCurrent(7), K::kLabel, 188, 342, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt7", LabelVolt(7), K::kLabel, 289, 342, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power7", LabelPower(7), K::kLabel, 391, 342, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current8", LabelCurrent(8), K::kLabel, 188, 374, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt8", LabelVolt(8), K::kLabel, 289, 374, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power8", LabelPower(8), K::kLabel, 391, 374, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current9", LabelCurrent(9), K::kLabel, 188, 406, 99, 27, "21.4", F::kLarge, L::kCurrent,
     false},
    {"Label_Volt9", LabelVolt(9), K::kLabel, 289, 406, 99, 27, "21.4", F::kLarge, L::kVolt, false},
    {"Label_Power9", LabelPower(9), K::kLabel, 391, 406, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current10", LabelCurrent(10), K::kLabel, 188, 438, 99, 27, "21.4", F::kLarge,
     L::kCurrent, false},
    {"Label_Volt10", LabelVolt(10), K::kLabel, 289, 438, 99, 27, "21.4", F::kLarge, L::kVolt,
     false},
    {"Label_Power10", LabelPower(10), K::kLabel, 391, 438, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current11", LabelCurrent(11), K::kLabel, 188, 470, 99, 27, "21.4", F::kLarge,
     L::kCurrent, false},
    {"Label_Volt11", LabelVolt(11), K::kLabel, 289, 470, 99, 27, "21.4", F::kLarge, L::kVolt,
     false},
    {"Label_Power11", LabelPower(11), K::kLabel, 391, 470, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    {"Label_Current12", LabelCurrent(12), K::kLabel, 188, 502, 99, 27, "21.4", F::kLarge,
     L::kCurrent, false},
    {"Label_Volt12", LabelVolt(12), K::kLabel, 289, 502, 99, 27, "21.4", F::kLarge, L::kVolt,
     false},
    {"Label_Power12", LabelPower(12), K::kLabel, 391, 502, 99, 27, "21.4", F::kLarge, L::kPower,
     false},
    // What the operator should know and need not answer, between the channels and the buttons.
    {"StatusLine", kStatusLine, K::kLabel, 24, 530, 466, 26, "", F::kForm, L::kNotice, false},
};

// Items hands these out in this order, so "Fixture #1" is at index 0 and "Fixture #3" at index 2.
// Inserting or reordering an entry shifts the index of those after it.
constexpr std::string_view kFixtures[] = {"Fixture #1", "Fixture #2", "Fixture #3"};
// "ACC" is at index 0 and "APC" at index 1.
constexpr std::string_view kMethods[] = {"ACC", "APC"};

}  // namespace

// The span views the static table itself, so it stays valid for the whole run and nobody frees it.
// It keeps the table's order: the controls with a tab stop come first, up to CheckBox13, then the
// labels, with StatusLine last. Channel rows are 32 apart: channel n has its check box at top 152
// + 32 * (n - 1) and its panel and values at 150 + 32 * (n - 1), so channel 12 gives 504 and 502.
// That last row ends at 529, StatusLine fills 530 to 556 and the lower buttons start at 557, which
// leaves no room for taller rows without moving those.
std::span<const Control> Controls() { return kControls; }

// Looks a control up by its name in the table, not by the text it shows: "Label32" is found,
// "Volt[V]" is not. The search goes from the front, entry by entry, and the pointer returned is
// into the static table, so it stays valid and must not be deleted.
const Control* FindControl(std::string_view name) {
    // `name` is a string_view, so the characters are compared, not addresses. The whole name must
    // match, case included: "Panel1" does not find "Panel12", and "panel1" finds nothing.
    const auto* found = std::find_if(std::begin(kControls), std::end(kControls),
                                     [&](const Control& c) { return c.name == name; });
    // The end pointer is turned into nullptr, so a caller can simply test the result; the end
    // itself is not null and must not be read.
    return found == std::end(kControls) ? nullptr : found;
}

// Takes a control's ID, not its name. The views point at string literals and the spans at static
// arrays, so a caller may keep either without copying.
std::span<const std::string_view> Items(int combo_id) {
    // The span takes its length from the array, three here, so an entry added to kFixtures is
    // handed out with no count to adjust.
    if (combo_id == kComboBox1) return kFixtures;
    if (combo_id == kComboBox2) return kMethods;
    // Any other ID, one of an edit or a button included, gets an empty span, so a loop over the
    // items does nothing and no error is raised. A new combo box needs its own line above, or it
    // comes out with no items.
    return {};
}

}  // namespace core::form
