// SPDX-License-Identifier: MIT
#include "panel/LimitsDialog.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "panel/message_box.h"

namespace panel {
namespace {

// Shows limits settings as an editable table and turns the edited cells back into settings to
// write to a file. The cells hold plain text: Fill puts it there, Read collects it, and the core
// functions do the conversion both ways. Fill has to run before Read, because Read uses the item
// of each cell without a null check. The setting the dialog opened with stays in base_ unchanged
// and goes into each conversion, while saved_ is set once the file has been written.
constexpr int kDelayColumn = core::kBandColumns;
constexpr int kSwitchOffColumn = core::kBandColumns + 1;
// Bands come first, so an index into a row's bands is also its table column; the delay and the box
// take the next two.
constexpr int kColumns = core::kBandColumns + 2;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A heading on up to three lines ("Current" / "warn high" / "(mA)"), so that fourteen columns
// fit across an ordinary screen.
QString Stacked(const std::string& heading) {
    QString text = Text(heading);
    const qsizetype first = text.indexOf(' ');
    // Just the first space breaks here, and " (" below: "Current warn high (mA)" becomes
    // "Current", "warn high", "(mA)". In a heading like "Delay (s)" this break uses up the space
    // before the bracket, so the replacement finds nothing and no blank line appears.
    if (first > 0) text[first] = '\n';
    text.replace(QStringLiteral(" ("), QStringLiteral("\n("));
    return text;
}

QTableWidgetItem* TextCell(const std::string& text) {
    auto* item = new QTableWidgetItem(Text(text));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QTableWidgetItem* BoxCell(bool on) {
    auto* item = new QTableWidgetItem;
    // These flags replace the defaults and leave out ItemIsEditable: the box can be ticked, but no
    // text editor opens over it.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

}  // namespace

LimitsDialog::LimitsDialog(const core::LimitsSetting& setting, std::string decimal_point,
                           QWidget* parent)
    : QDialog(parent),
      Table(new QTableWidget(core::kChannels, kColumns, this)),
      Beep(new QCheckBox(QStringLiteral("Beep on alarm"), this)),
      Where(new QLabel(this)),
      ApplyAll(new QPushButton(QStringLiteral("Apply to all"), this)),
      Save(new QPushButton(QStringLiteral("Save"), this)),
      Cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      base_(setting),
      decimal_point_(std::move(decimal_point)),
      path_(setting.path.empty() ? core::DefaultLimitsPath() : setting.path) {
    setWindowTitle(QStringLiteral("Limits"));
    setModal(true);

    QStringList headings;
    for (const std::string& heading : core::LimitsHeadings()) headings << Stacked(heading);
    Table->setHorizontalHeaderLabels(headings);
    QStringList channels;
    for (int n = 1; n <= core::kChannels; ++n) channels << QStringLiteral("Channel #%1").arg(n);
    Table->setVerticalHeaderLabels(channels);
    // Typing in a cell replaces it, as in a spreadsheet; moving about does not open editors.
    Table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // Takes the member, since the parameter was moved from in the initializer list. The cells are
    // filled before the columns are sized so that the numbers count towards the widths.
    Fill(core::TableOf(setting, decimal_point_));
    Table->resizeColumnsToContents();
    // Room for a number such as 12000.5 in a column still empty.
    const int narrowest = Table->fontMetrics().horizontalAdvance(QStringLiteral("12000.5")) + 16;
    // Stops short of the switch-off column, which holds a box and no number.
    for (int column = 0; column < kSwitchOffColumn; ++column) {
        Table->setColumnWidth(column, std::max(Table->columnWidth(column), narrowest));
    }
    ApplyAll->setToolTip(QStringLiteral("Copies the selected channel's row to every channel"));

    // Said before the operator saves: the file is written whole, as the table says, so anything
    // else in it is gone afterwards.
    Where->setTextFormat(Qt::PlainText);
    Where->setWordWrap(true);
    Where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (path_.empty()) {
        Where->setText(QStringLiteral(
            "There is no folder to keep a limits file in, so the limits cannot be saved."));
        // With the button off, a click cannot reach SaveClicked with an empty path.
        Save->setEnabled(false);
    } else {
        Where->setText(QStringLiteral("Save writes %1 whole, as this table says: comments and "
                                      "anything else in it are not kept.")
                           .arg(Text(path_)));
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Beep);
    buttons->addStretch(1);
    buttons->addWidget(ApplyAll);
    buttons->addWidget(Save);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Table, 1);
    layout->addWidget(Where);
    layout->addLayout(buttons);
    // Enter finishes the cell being typed in; only a click on Save saves.
    for (QPushButton* button : {ApplyAll, Save, Cancel}) {
        // QDialog makes its push buttons auto-default, so without this Enter could press one of
        // them.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(ApplyAll, &QPushButton::clicked, this, &LimitsDialog::ApplyAllClicked);
    connect(Save, &QPushButton::clicked, this, &LimitsDialog::SaveClicked);
    // After a reject saved_ is still default-constructed, so Saved() means something only once the
    // dialog was accepted.
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The whole table in view when the screen allows.
    const int wide = Table->verticalHeader()->width() + Table->horizontalHeader()->length() +
                     2 * Table->frameWidth() + 40;
    const int high = Table->horizontalHeader()->height() + Table->verticalHeader()->length() +
                     2 * Table->frameWidth() + 120;
    QSize size(wide, high);
    if (const QScreen* where =
            parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        // Width and height are limited separately: 1500 x 600 on a 1280 x 1000 screen gives 1280 x
        // 600. With no screen at all the size stays as computed.
        size = size.boundedTo(where->availableGeometry().size());
    }
    resize(size);
}

// Makes a new item for every cell. The table owns the items and deletes the ones they replace, so
// a pointer to an item must not be kept across a Fill.
void LimitsDialog::Fill(const core::LimitsTable& table) {
    for (int row = 0; row < core::kChannels; ++row) {
        const core::LimitsRow& limits = table.rows[row];
        for (int column = 0; column < core::kBandColumns; ++column) {
            Table->setItem(row, column, TextCell(limits.bands[column]));
        }
        Table->setItem(row, kDelayColumn, TextCell(limits.delay_s));
        Table->setItem(row, kSwitchOffColumn, BoxCell(limits.switch_off));
    }
    Beep->setChecked(table.beep);
}

// Returns the cells as trimmed text without judging it; SettingOf reports what is wrong.
core::LimitsTable LimitsDialog::Read() {
    // A cell still being typed in counts: its text goes into the table first.
    if (QWidget* editor = QApplication::focusWidget();
        editor != nullptr && editor->parentWidget() == Table->viewport()) {
        // Both slots are protected in the view, hence the calls by name. They run at once, as the
        // table lives in this thread, and the commit must come before the close or the typed text
        // would be lost.
        QMetaObject::invokeMethod(Table, "commitData", Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(
            Table, "closeEditor", Q_ARG(QWidget*, editor),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    core::LimitsTable table;
    for (int row = 0; row < core::kChannels; ++row) {
        core::LimitsRow& limits = table.rows[row];
        for (int column = 0; column < core::kBandColumns; ++column) {
            limits.bands[column] = Table->item(row, column)->text().trimmed().toStdString();
        }
        limits.delay_s = Table->item(row, kDelayColumn)->text().trimmed().toStdString();
        limits.switch_off = Table->item(row, kSwitchOffColumn)->checkState() == Qt::Checked;
    }
    table.beep = Beep->isChecked();
    return table;
}

void LimitsDialog::ApplyAllClicked() {
    const int row = Table->currentRow();
    // The row is -1 while no cell is current; there is then nothing to copy.
    if (row < 0) return;
    core::LimitsTable table = Read();
    // Table rows count from 0 and channels from 1: row 3 is channel 4.
    core::ApplyToAll(table, row + 1);
    Fill(table);
}

void LimitsDialog::SaveClicked() {
    std::vector<std::string> problems;
    // All problems are gathered and shown in one box, and the return below comes before the file
    // is touched.
    core::LimitsSetting setting = core::SettingOf(Read(), base_, decimal_point_, &problems);
    if (!problems.empty()) {
        QStringList lines;
        for (const std::string& problem : problems) lines << Text(problem);
        ShowPlainBox(this, QMessageBox::Warning, windowTitle(),
                     QStringLiteral("The limits were not saved:"), lines.join('\n'));
        return;
    }
    std::string error;
    // On failure the dialog stays open with the cells as they were, so the operator can try again.
    if (!core::SaveLimitsFile(path_, setting, &error)) {
        ShowPlainBox(this, QMessageBox::Warning, windowTitle(),
                     QStringLiteral("The limits could not be saved to %1.").arg(Text(path_)),
                     Text(error));
        return;
    }
    setting.path = path_;
    // Stored before accept(), because whoever hears of the acceptance may read Saved() straight
    // away.
    saved_ = std::move(setting);
    accept();
}

}  // namespace panel
