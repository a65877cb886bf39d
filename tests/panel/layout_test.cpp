// SPDX-License-Identifier: MIT
// The window as the form lays it out: rectangles, fonts, colours and tab order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <string>
#include <vector>

#include "panel/Unit1.h"
#include "tests/support/fake_serial.h"

namespace {

// Holds the shown form to a table of rectangles and fonts, then checks colours and tab order on
// the live widgets. Places() builds the table, and its names are the object names by which
// findChild looks the controls up, so renaming a control breaks its row. The Layout fixture shows
// a new form on a fake serial line for each test and closes it afterwards.
struct Place {
    QString name;
    QRect rect;  // client-area pixels at 96 dpi
    int pixels;  // font size in pixels
    bool bold;
    QString family;
};

std::vector<Place> Places() {
    const QString sans = "MS Sans Serif";
    const QString serif = "Times New Roman";
    std::vector<Place> places = {
        {"Label1", {88, 8, 66, 24}, 19, true, sans},
        {"Label2", {56, 41, 127, 24}, 19, true, sans},
        {"Label3", {96, 75, 40, 24}, 19, true, sans},
        {"ComboBox1", {192, 8, 145, 28}, 16, true, sans},
        {"ComboBox2", {192, 40, 145, 28}, 16, true, sans},
        {"Edit1", {192, 72, 143, 28}, 16, true, sans},
        {"Button1", {352, 72, 137, 30}, 16, true, sans},
        {"CheckBox13", {24, 120, 121, 17}, 19, true, sans},
        {"Label31", {195, 122, 89, 23}, 16, true, serif},
        {"Label32", {320, 122, 57, 23}, 16, true, serif},
        {"Label33", {403, 122, 89, 23}, 16, true, serif},
        {"Button2", {40, 557, 137, 33}, 16, true, sans},
        {"Button3", {192, 557, 137, 33}, 16, true, sans},
        {"Button4", {344, 557, 137, 33}, 16, true, sans},
        {"StatusLine", {24, 530, 466, 26}, 11, false, sans},
    };
    // Twelve rows 32 pixels apart: row 1 starts at y = 150 and row 12 at 150 + 32 * 11 = 502. That
    // row ends at 529, just above StatusLine at 530. The 5 controls of each row make 60, which
    // with the 15 above gives the 75 checked below.
    for (int n = 1; n <= 12; ++n) {
        const int y = 150 + 32 * (n - 1);
        places.push_back({QString("Select%1").arg(n), {24, y + 2, 17, 17}, 19, true, sans});
        places.push_back({QString("Panel%1").arg(n), {64, y, 116, 27}, 11, false, sans});
        places.push_back({QString("Label_Current%1").arg(n), {188, y, 99, 27}, 19, true, sans});
        places.push_back({QString("Label_Volt%1").arg(n), {289, y, 99, 27}, 19, true, sans});
        places.push_back({QString("Label_Power%1").arg(n), {391, y, 99, 27}, 19, true, sans});
    }
    return places;
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override { form.show(); }
    void TearDown() override { form.close(); }
    // Declared before the form, which is built on it: members are destroyed in reverse order, so
    // the line outlives the form.
    fake::SerialLine line;
    TForm1 form{line};
};

TEST_F(Layout, ControlsSitAtTheirRectanglesWithTheirFonts) {
    EXPECT_EQ(form.size(), QSize(523, 601));
    const auto places = Places();
    EXPECT_EQ(places.size(), 75u);  // every control but the timer
    for (const Place& p : places) {
        SCOPED_TRACE(p.name.toStdString());
        auto* w = form.findChild<QWidget*>(p.name);
        // Stops the test here, since the lines below would dereference a null pointer.
        ASSERT_NE(w, nullptr);
        // geometry() is relative to the parent widget, so a control moved into a container would
        // no longer match its row.
        EXPECT_EQ(w->geometry(), p.rect);
        // The style and inherited fonts are settled when a widget is polished; asking for it here
        // keeps the font checks from depending on what has been painted.
        w->ensurePolished();
        EXPECT_EQ(w->font().pixelSize(), p.pixels);
        EXPECT_EQ(w->font().bold(), p.bold);
        EXPECT_EQ(w->font().family(), p.family);
    }
    EXPECT_EQ(form.Panel7->text(), "Channel #7");
    EXPECT_EQ(form.Select7->text(), " ");
    EXPECT_EQ(form.CheckBox13->text(), " Check All ");
    EXPECT_EQ(form.Label2->text(), "Meas.Method");
    EXPECT_EQ(form.Label33->text(), "Power[mW]");
    const QStringList methods = {form.ComboBox2->itemText(0), form.ComboBox2->itemText(1)};
    EXPECT_EQ(methods, QStringList({"ACC", "APC"}));
    EXPECT_EQ(form.ComboBox1->count(), 3);
    EXPECT_EQ(form.ComboBox1->itemText(2), "Fixture #3");
    EXPECT_TRUE(form.ComboBox1->isEditable());
    EXPECT_TRUE(form.ComboBox2->isEditable());

    // Controls keep their places when the window is resized.
    form.resize(800, 700);
    EXPECT_EQ(form.Button4->geometry(), QRect(344, 557, 137, 33));
}

TEST_F(Layout, ValueFieldsAreColouredTextOnTheButtonTextColour) {
    // Taken from the form's palette and not a fixed colour, so the check follows the desktop's
    // theme.
    const QColor background = form.palette().color(QPalette::ButtonText);
    const struct {
        TRxLabel* label;
        QColor text;
    } cases[] = {
        {form.Label_Current1, QColor(0, 255, 0)},
        {form.Label_Volt6, QColor(0, 255, 255)},
        {form.Label_Power12, QColor(255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        // Read through the label's own foreground role, so the check holds whichever palette role
        // the label draws its text with.
        EXPECT_EQ(c.label->palette().color(c.label->foregroundRole()), c.text);
        const QImage image = c.label->grab().toImage();
        // A pixel by the corner, clear of the centred text, shows the background as really
        // painted.
        EXPECT_EQ(image.pixelColor(1, 1), background);
        EXPECT_TRUE(c.label->alignment() & Qt::AlignHCenter);
        EXPECT_TRUE(c.label->alignment() & Qt::AlignVCenter);
        EXPECT_TRUE(c.label->wordWrap());
    }
}

TEST_F(Layout, TabVisitsTheControlsInTheirOrder) {
    // Without an active window there is no focus widget, and the loop below would have nothing to
    // send its keys to.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));
    form.ComboBox1->setFocus();
    QStringList visited;
    // 4 + 12 + 4 = 20 stops, and one more to see the focus come round to ComboBox1.
    for (int i = 0; i < 21; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // An editable combo box takes the focus through its line edit.
        while (focused->parentWidget() != &form) focused = focused->parentWidget();
        visited << focused->objectName();
        // The key goes to the widget that really has the focus, such as a combo box's line edit,
        // not to the control found by climbing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QStringList expected = {"ComboBox1", "ComboBox2", "Edit1", "Button1"};
    for (int n = 1; n <= 12; ++n) expected << QString("Select%1").arg(n);
    // CheckBox13 comes after the buttons although it sits above the channel rows: the order
    // follows the form, not the positions.
    expected << "Button2"
             << "Button3"
             << "Button4"
             << "CheckBox13"
             << "ComboBox1";
    EXPECT_EQ(visited, expected);
}

}  // namespace
