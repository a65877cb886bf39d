// SPDX-License-Identifier: MIT
// The limits dialog: the 12 channels by the three quantities' bands, each channel's delay and
// switch-off, and whether a raised alarm beeps. Save writes the limits file whole and hands the
// new limits back. What the cells mean, and what is wrong with them, is the core's limits table:
// this shows it and reads it back.
#pragma once

#include <QDialog>
#include <string>

#include "core/limits_file.h"
#include "core/limits_table.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace panel {

class LimitsDialog : public QDialog {
    Q_OBJECT

public:
    // Shows `setting`, numbers with the locale's `decimal_point` (as typed back, too).
    LimitsDialog(const core::LimitsSetting& setting, std::string decimal_point,
                 QWidget* parent = nullptr);

    // Where Save writes: the setting's own file, else the user's; empty when there is no folder
    // to name (Save is then disabled).
    const std::string& Path() const { return path_; }
    // After a Save: the limits written, with Path() as their file.
    const core::LimitsSetting& Saved() const { return saved_; }

    QTableWidget* Table;  // channel n in row n-1; core::LimitsHeadings() columns, the last a box
    QCheckBox* Beep;      // "Beep on alarm"
    QLabel* Where;        // where Save writes, and that it rewrites the file
    QPushButton* ApplyAll;
    QPushButton* Save;
    QPushButton* Cancel;

    // Every row becomes a copy of the current one.
    void ApplyAllClicked();
    // What is wrong goes to a box and the dialog stays; a file that cannot be written likewise;
    // otherwise the dialog closes accepted.
    void SaveClicked();

private:
    core::LimitsTable Read();
    void Fill(const core::LimitsTable& table);

    core::LimitsSetting base_;
    std::string decimal_point_;
    std::string path_;
    core::LimitsSetting saved_;
};

}  // namespace panel
