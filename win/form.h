// SPDX-License-Identifier: MIT
// The form of the Windows window as data: every control with its name, window class, place
// (as the form was drawn, 96 dots per inch), text, font and look, copied from panel/Unit1.ui.
// The window is built from this table and a test driver finds the controls by these names.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace win {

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
};

enum class Kind { kLabel, kCheckBox, kComboBox, kEdit, kButton };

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

}  // namespace win
