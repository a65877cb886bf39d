// SPDX-License-Identifier: MIT
#include "win/limits_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/limits_table.h"
#include "win/controls.h"
#include "win/dialogs.h"
#include "win/limits_ids.h"
#include "win/wide.h"

namespace win {
namespace {

// The layout at 96 dots per inch.
constexpr int kMargin = 10;
constexpr int kLabelWidth = 64;  // "Channel 12"
constexpr int kCellWidth = 54;
constexpr int kCellGap = 4;
constexpr int kCellHeight = 21;
constexpr int kRowHeight = 24;
constexpr int kHeadingHeight = 44;  // three lines: "Current warn low (mA)" wraps
constexpr int kSwitchWidth = 60;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 25;
constexpr int kNoteHeight = 30;
constexpr int kColumns = kLimitsSwitchOffColumn + 1;
// The first row starts at 10 + 44 + 4 = 58; twelve rows of 24 then end the table at 346.
constexpr int kTableTop = kMargin + kHeadingHeight + 4;
constexpr int kTableBottom = kTableTop + core::kChannels * kRowHeight;
// 10 + 64 + 13 * (54 + 4) + 60 + 10 = 898: the switch-off column is wider than the others and has
// no gap after it.
constexpr int kClientWidth = kMargin + kLabelWidth +
                             kLimitsSwitchOffColumn * (kCellWidth + kCellGap) + kSwitchWidth +
                             kMargin;
constexpr int kClientHeight =
    kTableBottom + 8 + kButtonHeight + 6 + kNoteHeight + 6 + kButtonHeight + kMargin;

// Column 0 starts at 74 and column 13, the switch-off, at 74 + 13 * 58 = 828. Unscaled: Make
// applies the density.
int ColumnLeft(int column) { return kMargin + kLabelWidth + column * (kCellWidth + kCellGap); }

// An empty dialog in memory: its controls are made when it starts, in pixels for its density.
struct alignas(4) Template {
    DLGTEMPLATE head;
    WORD menu;
    WORD window_class;
    wchar_t title[std::size(kLimitsCaption)];
};

// State of one showing of the dialog. The window keeps a plain pointer to this object, so the
// object must stay where it is until the modal call returns.
class LimitsDialog {
public:
    LimitsDialog(const core::LimitsSetting& current, const std::string& decimal_point)
        : current_(current),
          point_(decimal_point),
          path_(current.path.empty() ? core::DefaultLimitsPath() : current.path) {}
    // Runs after the modal call has returned, when the controls that used the fonts are gone. If
    // the dialog never started, the handles are still null and there is nothing to delete.
    ~LimitsDialog() {
        for (HFONT font : fonts_) DeleteObject(font);
    }
    // A copy would delete the same fonts a second time.
    LimitsDialog(const LimitsDialog&) = delete;
    LimitsDialog& operator=(const LimitsDialog&) = delete;

    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_INITDIALOG) {
            // Stored before Start, because making, filling and focusing the controls already sends
            // WM_COMMAND back here, and those messages need the object.
            SetWindowLongPtrW(dialog, DWLP_USER, lparam);
            reinterpret_cast<LimitsDialog*>(lparam)->Start(dialog);
            return FALSE;  // the focus is set
        }
        auto* self = reinterpret_cast<LimitsDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
        // Messages that arrive before WM_INITDIALOG find no object yet and are left to the
        // system's default handling.
        if (self == nullptr || message != WM_COMMAND) return FALSE;
        self->OnCommand(LOWORD(wparam), HIWORD(wparam));
        return TRUE;
    }

    // Set by Save once the file has been written, so it stays empty after a cancel or a failed
    // write.
    std::optional<core::LimitsSetting> saved;

private:
    void Start(HWND dialog) {
        dialog_ = dialog;
        // The density comes first: the fonts, the window's size and every control made below are
        // scaled by it.
        dpi_ = GetDpiForWindow(dialog);
        fonts_ = MakeFonts(dpi_);
        Place();
        const std::vector<std::string> headings = core::LimitsHeadings();
        // Stops at the shorter of the two, so a short list of headings leaves columns unnamed
        // rather than being read past its end.
        for (int column = 0; column < kColumns && column < static_cast<int>(headings.size());
             ++column) {
            Make(WC_STATICW, headings[column], SS_CENTER | SS_NOPREFIX, 0,
                 kLimitsHeadingBase + column, ColumnLeft(column), kMargin,
                 column == kLimitsSwitchOffColumn ? kSwitchWidth : kCellWidth, kHeadingHeight);
        }
        // Row by row, left to right: the order the Tab key visits them in.
        for (int n = 1; n <= core::kChannels; ++n) {
            const int top = kTableTop + (n - 1) * kRowHeight;
            // ID -1: the row labels are not looked up afterwards.
            Make(WC_STATICW, "Channel " + std::to_string(n), SS_LEFT | SS_CENTERIMAGE, 0, -1,
                 kMargin, top, kLabelWidth, kCellHeight);
            for (int column = 0; column < kLimitsSwitchOffColumn; ++column) {
                Make(WC_EDITW, "", ES_RIGHT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                     LimitsCell(n, column), ColumnLeft(column), top, kCellWidth, kCellHeight);
            }
            // BS_NOTIFY makes the box report BN_SETFOCUS, by which OnCommand learns its row. The
            // box is 18 wide and starts 8 left of the column's middle: 828 + 30 - 8 = 850.
            Make(WC_BUTTONW, "", BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP, 0,
                 LimitsCell(n, kLimitsSwitchOffColumn),
                 ColumnLeft(kLimitsSwitchOffColumn) + kSwitchWidth / 2 - 8, top, 18, kCellHeight);
        }
        const int below = kTableBottom + 8;
        Make(WC_BUTTONW, "&Beep on alarm", BS_AUTOCHECKBOX | WS_TABSTOP, 0, kLimitsBeep, kMargin,
             below, 200, kButtonHeight);
        Make(WC_BUTTONW, "&Apply to all", BS_PUSHBUTTON | WS_TABSTOP, 0, kLimitsApplyToAll,
             kClientWidth - kMargin - kButtonWidth, below, kButtonWidth, kButtonHeight);
        Make(WC_STATICW, Note(), SS_LEFT | SS_NOPREFIX, 0, kLimitsNote, kMargin,
             below + kButtonHeight + 6, kClientWidth - 2 * kMargin, kNoteHeight);
        const int buttons = below + kButtonHeight + 6 + kNoteHeight + 6;
        Make(WC_BUTTONW, "&Save", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, kLimitsSave,
             kClientWidth - kMargin - 2 * kButtonWidth - 8, buttons, kButtonWidth, kButtonHeight);
        Make(WC_BUTTONW, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, kLimitsCancel,
             kClientWidth - kMargin - kButtonWidth, buttons, kButtonWidth, kButtonHeight);
        // Needs all the controls in place, since Fill finds them by ID.
        Fill(core::TableOf(current_, point_));
        SetFocus(GetDlgItem(dialog_, LimitsCell(1, 0)));
    }

    // Serves both as the line in the dialog and, when there is no path, as the reason Save gives
    // for refusing.
    std::string Note() const {
        if (path_.empty()) return "There is no folder to save the limits in.";
        return "Save writes the limits to " + path_ +
               ", the whole file anew: comments in it are not kept.";
    }

    // Takes its place in 96-dpi pixels and scales it here. The font has to be sent to each
    // control, as a window made this way starts with the system font.
    HWND Make(const wchar_t* window_class, const std::string& text, DWORD style, DWORD ex_style,
              int id, int left, int top, int width, int height) {
        const HWND control = CreateWindowExW(
            ex_style, window_class, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style,
            Scale(left, dpi_), Scale(top, dpi_), Scale(width, dpi_), Scale(height, dpi_), dialog_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        SendMessageW(
            control, WM_SETFONT,
            reinterpret_cast<WPARAM>(fonts_[static_cast<std::size_t>(core::form::Font::kForm)]),
            FALSE);
        return control;
    }

    // Its size for the density, over the middle of its owner.
    void Place() {
        RECT outer{0, 0, Scale(kClientWidth, dpi_), Scale(kClientHeight, dpi_)};
        // Grows the client size by caption and borders, so that the client area keeps the full
        // size the layout counts on.
        AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE)),
                                 FALSE, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_EXSTYLE)),
                                 dpi_);
        const int width = outer.right - outer.left;
        const int height = outer.bottom - outer.top;
        RECT over{};
        const HWND owner = GetWindow(dialog_, GW_OWNER);
        // Without a usable owner the dialog is centred on the primary monitor's work area instead.
        if (owner == nullptr || !GetWindowRect(owner, &over))
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromRect(&over, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        int left = (over.left + over.right - width) / 2;
        int top = (over.top + over.bottom - height) / 2;
        // Keeps the dialog on the owner's monitor. With an owner from 100 to 631 and a width of
        // 904, the centred left is -86 and becomes 0 where the work area starts at 0. The work
        // area's left and top win when the dialog is larger than it, so the caption stays in view.
        left = std::max<int>(work.left, std::min<int>(left, work.right - width));
        top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
        SetWindowPos(dialog_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void OnCommand(int id, int code) {
        // The range ends before the first cell of a thirteenth channel, 2000 + 16 * 12 = 2192. The
        // Apply button's own ID lies outside it, so clicking the button leaves the remembered row
        // alone.
        if (id >= kLimitsCellBase && id < LimitsCell(core::kChannels + 1, 0) &&
            (code == EN_SETFOCUS || code == BN_SETFOCUS)) {
            // Each row has 16 IDs, of which 14 are used: 2035 gives 35 / 16 = 2, the third row,
            // channel 3.
            focus_row_ = (id - kLimitsCellBase) / 16;
        } else if (id == kLimitsApplyToAll && code == BN_CLICKED) {
            // Works on the text as it stands in the boxes, saved or not and without checking it;
            // problems are reported by Save.
            core::LimitsTable table = Read();
            core::ApplyToAll(table, focus_row_ + 1);
            Fill(table);
        } else if (id == kLimitsSave && code == BN_CLICKED) {
            Save();
        } else if (id == kLimitsCancel && code == BN_CLICKED) {
            EndDialog(dialog_, IDCANCEL);
        }
    }

    // Checks the entries, then the path, then writes. Each failure shows its box and returns with
    // the dialog still open and the typed text untouched.
    void Save() {
        std::vector<std::string> problems;
        core::LimitsSetting setting = core::SettingOf(Read(), current_, point_, &problems);
        if (!problems.empty()) {
            std::string text;
            // All problems go into one box, a line each, so they can be corrected together.
            for (const std::string& problem : problems)
                text += (text.empty() ? "" : "\n") + problem;
            ShowBox(dialog_, Icon::kWarning, kLimitsNotSaved, text);
            return;
        }
        if (path_.empty()) {
            ShowBox(dialog_, Icon::kWarning, kLimitsNotSaved, Note());
            return;
        }
        setting.path = path_;
        std::string error;
        if (!core::SaveLimitsFile(path_, setting, &error)) {
            ShowBox(dialog_, Icon::kStop, kLimitsNotSaved,
                    "The limits could not be written to " + path_ + ".", error);
            return;
        }
        // After the write, so the caller gets only limits that are in the file, along with their
        // path.
        saved = std::move(setting);
        EndDialog(dialog_, IDOK);
    }

    std::string Text(int id) const {
        const HWND control = GetDlgItem(dialog_, id);
        // One more than the length, for the terminator GetWindowTextW writes; its return value
        // leaves that out, so "12.5" takes a buffer of 5 and is cut back to 4.
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
        return Narrow(text);
    }
    bool Checked(int id) const { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
    void Check(int id, bool on) { CheckDlgButton(dialog_, id, on ? BST_CHECKED : BST_UNCHECKED); }
    void SetText(int id, const std::string& text) {
        SetWindowTextW(GetDlgItem(dialog_, id), Widen(text).c_str());
    }

    // Collects the raw text of every cell; turning it into numbers is left to SettingOf. Channels
    // count from 1, rows from 0.
    core::LimitsTable Read() const {
        core::LimitsTable table;
        for (int n = 1; n <= core::kChannels; ++n) {
            core::LimitsRow& row = table.rows[n - 1];
            for (int column = 0; column < core::kBandColumns; ++column)
                row.bands[column] = Text(LimitsCell(n, column));
            row.delay_s = Text(LimitsCell(n, kLimitsDelayColumn));
            row.switch_off = Checked(LimitsCell(n, kLimitsSwitchOffColumn));
        }
        table.beep = Checked(kLimitsBeep);
        return table;
    }

    // The reverse of Read, cell for cell. The change notifications this sets off reach OnCommand,
    // which ignores them.
    void Fill(const core::LimitsTable& table) {
        for (int n = 1; n <= core::kChannels; ++n) {
            const core::LimitsRow& row = table.rows[n - 1];
            for (int column = 0; column < core::kBandColumns; ++column)
                SetText(LimitsCell(n, column), row.bands[column]);
            SetText(LimitsCell(n, kLimitsDelayColumn), row.delay_s);
            Check(LimitsCell(n, kLimitsSwitchOffColumn), row.switch_off);
        }
        Check(kLimitsBeep, table.beep);
    }

    // A reference, not a copy: the caller's setting must outlive the dialog. Save also hands it to
    // SettingOf beside the table.
    const core::LimitsSetting& current_;
    // The same decimal point is used to show the numbers and to read them back.
    std::string point_;
    std::string path_;  // where Save writes; empty: nowhere
    HWND dialog_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    Fonts fonts_{};
    int focus_row_ = 0;  // the row "Apply to all" copies: the last to hold the focus
};

}  // namespace

std::optional<core::LimitsSetting> EditLimits(HINSTANCE instance, HWND owner,
                                              const core::LimitsSetting& current,
                                              const std::string& decimal_point) {
    // Ties the column numbers in the IDs to the table's width: 14 columns are 12 bands and two
    // more. Read and Fill rely on the delay following the last band.
    static_assert(kColumns == core::kBandColumns + 2, "the bands, the delay, the switch-off");
    Template t{};
    t.head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // Copies the terminating zero too, which ends the title in the template.
    std::copy(std::begin(kLimitsCaption), std::end(kLimitsCaption), t.title);
    LimitsDialog dialog(current, decimal_point);
    // Returns once EndDialog has been called. The result is not needed: whether anything was saved
    // shows in the object, which is also empty if the dialog could not be made.
    DialogBoxIndirectParamW(instance, &t.head, owner, &LimitsDialog::Procedure,
                            reinterpret_cast<LPARAM>(&dialog));
    return std::move(dialog.saved);
}

}  // namespace win
