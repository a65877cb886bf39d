// SPDX-License-Identifier: MIT
// The panel's form as data, without a toolkit: every control with its name, kind, place (as the
// form was drawn, 96 dots per inch), text, font and look, copied from panel/Unit1.ui, and the
// faces and colours those name. The Win32 window is built from this table, the Qt window takes
// its fonts and colours from it, and a test driver finds the controls by these names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace core::form {

// Control IDs: a name's number, stable for test tools. Label_Current1..12 are 301..312, and
// likewise each numbered group.
enum ControlId : int {
    kComboBox1 = 101,
    kComboBox2 = 102,
    kEdit1 = 103,
    kButton1 = 104,
    kButton2 = 105,
    kButton3 = 106,
    kButton4 = 107,
    kCheckBox13 = 108,
    kStatusLine = 109,
    kLabel1 = 111,
    kLabel2 = 112,
    kLabel3 = 113,
    kLabel31 = 131,
    kLabel32 = 132,
    kLabel33 = 133,
    kSelect1 = 200,  // + n for Select<n>
    kLabelCurrent1 = 300,
    kLabelVolt1 = 400,
    kLabelPower1 = 500,
    kPanel1 = 600,
};
constexpr int Select(int n) { return kSelect1 + n; }
constexpr int LabelCurrent(int n) { return kLabelCurrent1 + n; }
constexpr int LabelVolt(int n) { return kLabelVolt1 + n; }
constexpr int LabelPower(int n) { return kLabelPower1 + n; }
constexpr int Panel(int n) { return kPanel1 + n; }

// The faces of the form, as it names them.
enum class Font {
    kForm,     // MS Sans Serif 11 px: what the rest inherits
    kLarge,    // MS Sans Serif 19 px bold: labels, check boxes, value fields
    kInput,    // MS Sans Serif 16 px bold: the boxes and buttons
    kHeading,  // Times New Roman 16 px bold: the value columns' headings
};

// How a control is drawn beyond its window class.
enum class Look {
    kPlain,
    kCurrent,  // a value field: lime text on the button-text colour
    kVolt,     // aqua
    kPower,    // red
    kPanel,    // a raised panel with its caption centred
    kNotice,   // the status line: its text wraps onto a second line
};

enum class Kind { kLabel, kCheckBox, kComboBox, kEdit, kButton };

// A face by Font. MS Sans Serif is a bitmap face drawn for 96 dots per inch: at any other
// density a window takes its scalable twin of the same design and metrics.
struct Face {
    std::string_view family;
    std::string_view scalable;
    int pixels;  // character height at 96 dots per inch
    bool bold;
    bool serif;
};
inline constexpr std::array<Face, 4> kFaces = {{
    {"MS Sans Serif", "Microsoft Sans Serif", 11, false, false},  // kForm
    {"MS Sans Serif", "Microsoft Sans Serif", 19, true, false},   // kLarge
    {"MS Sans Serif", "Microsoft Sans Serif", 16, true, false},   // kInput
    {"Times New Roman", "Times New Roman", 16, true, true},       // kHeading
}};
constexpr const Face& FaceOf(Font font) { return kFaces[static_cast<std::size_t>(font)]; }

struct Rgb {
    std::uint8_t red, green, blue;
};
// The value fields' text by column (Look::kCurrent, kVolt, kPower), on the system's button-text
// colour: lime, aqua, red.
inline constexpr std::array<Rgb, 3> kValueText = {{{0, 255, 0}, {0, 255, 255}, {255, 0, 0}}};
// A value field's text while what it shows is not current: readable on the dark field, plainly
// not a live colour.
inline constexpr Rgb kStaleText = {0x80, 0x80, 0x80};
// A "Channel #n" panel's face while its channel is in alarm (the value fields keep theirs):
// amber for a warning, red for a fail.
inline constexpr Rgb kAlarmWarningColour = {0xFF, 0xBF, 0x00};
inline constexpr Rgb kAlarmFailColour = {0xFF, 0x00, 0x00};
// The text colour of a value field's look; nullptr for any other look.
constexpr const Rgb* ValueText(Look look) {
    switch (look) {
        case Look::kCurrent:
            return &kValueText[0];
        case Look::kVolt:
            return &kValueText[1];
        case Look::kPower:
            return &kValueText[2];
        case Look::kPlain:
        case Look::kPanel:
        case Look::kNotice:
            break;
    }
    return nullptr;
}

struct Control {
    std::string_view name;
    int id;
    Kind kind;
    int left, top, width, height;
    std::string_view text;  // UTF-8
    Font font;
    Look look;
    bool tab_stop;
};

// Every control, the ones the Tab key visits first and in its order, as the form's tab order.
std::span<const Control> Controls();

// The control called `name`; nullptr when there is none.
const Control* FindControl(std::string_view name);

// The items of the two drop-downs; the first is selected.
std::span<const std::string_view> Items(int combo_id);

// The form's size as drawn: the window's outer size at 96 dots per inch.
inline constexpr int kFormWidth = 531;
inline constexpr int kFormHeight = 628;
// The item height of the drop-downs' lists.
inline constexpr int kItemHeight = 20;

}  // namespace core::form
