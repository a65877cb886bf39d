// SPDX-License-Identifier: MIT
// The Windows window's form is the Qt window's: every control of panel/Unit1.ui in the table
// with its place and text, nothing more, the Tab key's order the form's.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <map>
#include <string>
#include <vector>

#include "core/form.h"

namespace {

// Holds the control table of core/form.h against the .ui file it has to match. ReadUi() walks the
// XML once and collects place, text and drop-down items of the form's direct children, and the tab
// order. The first test looks up each control of the table in that result by name and compares the
// two. The second compares the order of the tab stops, and checks that no ID is used twice and
// that the tab stops lead the table.
struct UiWidget {
    int left = 0, top = 0, width = 0, height = 0;
    std::string text;
    std::vector<std::string> items;  // a drop-down's
};

struct Ui {
    std::map<std::string, UiWidget> widgets;
    std::vector<std::string> tab_order;
};

// The form's direct children and its tab stops, read from the .ui file.
Ui ReadUi() {
    Ui ui;
    QFile file(QStringLiteral(LEDPANEL_UNIT1_UI));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::string widget, property;
    int depth = 0;  // of <widget> elements
    bool in_item = false;
    while (!xml.atEnd()) {
        xml.readNext();
        const auto name = xml.name();
        if (xml.isStartElement() && name == u"widget") {
            // Depth 1 is the form itself and depth 2 its direct children; a widget nested deeper
            // does not change the name.
            if (++depth == 2)
                widget = xml.attributes().value(QLatin1StringView("name")).toString().toStdString();
        } else if (xml.isEndElement() && name == u"widget") {
            --depth;
        } else if (name == u"item") {
            // Both tags of an item come through here: the opening one sets the flag, the closing
            // one clears it.
            in_item = xml.isStartElement();
        } else if (xml.isStartElement() && name == u"property") {
            property = xml.attributes().value(QLatin1StringView("name")).toString().toStdString();
        } else if (xml.isStartElement() && depth == 2) {
            // Indexing makes the entry on first use, so later elements of the same widget, such as
            // y after x, add to it.
            UiWidget& w = ui.widgets[widget];
            if (name == u"x") w.left = xml.readElementText().toInt();
            if (name == u"y") w.top = xml.readElementText().toInt();
            if (name == u"width") w.width = xml.readElementText().toInt();
            if (name == u"height") w.height = xml.readElementText().toInt();
            if (name == u"string" && property == "text") {
                (in_item ? w.items.emplace_back() : w.text) = xml.readElementText().toStdString();
            }
        } else if (xml.isStartElement() && name == u"tabstop") {
            ui.tab_order.push_back(xml.readElementText().toStdString());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return ui;
}

TEST(WinForm, EveryControlOfTheFormWithItsPlaceAndTextAndNothingMore) {
    const Ui ui = ReadUi();
    // The fixed count keeps the comparison from passing when both sides are empty; it changes
    // whenever the form gains or loses a direct child.
    ASSERT_EQ(ui.widgets.size(), 75u);
    EXPECT_EQ(core::form::Controls().size(), ui.widgets.size());
    for (const core::form::Control& c : core::form::Controls()) {
        const std::string name(c.name);
        const auto found = ui.widgets.find(name);
        ASSERT_NE(found, ui.widgets.end()) << name << " is not on the form";
        const UiWidget& w = found->second;
        EXPECT_EQ((std::vector<int>{c.left, c.top, c.width, c.height}),
                  (std::vector<int>{w.left, w.top, w.width, w.height}))
            << name;
        EXPECT_EQ(std::string(c.text), w.text) << name;
        const auto items = core::form::Items(c.id);
        EXPECT_EQ(std::vector<std::string>(items.begin(), items.end()), w.items) << name;
        // Comparing addresses also catches two table entries with the same name, which equal
        // counts alone could hide.
        EXPECT_EQ(core::form::FindControl(name), &c);
    }
}

TEST(WinForm, TheTabKeysOrderIsTheFormsAndIDsAreUnique) {
    std::vector<std::string> tab_stops;
    std::map<int, std::string> ids;
    for (const core::form::Control& c : core::form::Controls()) {
        if (c.tab_stop) tab_stops.emplace_back(c.name);
        // emplace leaves an existing entry alone and returns false, so ids[c.id] in the message
        // still names the first holder of the ID.
        EXPECT_TRUE(ids.emplace(c.id, c.name).second)
            << c.name << " shares ID " << c.id << " with " << ids[c.id];
    }
    EXPECT_EQ(tab_stops, ReadUi().tab_order);
    // Tab stops first, in their order: the window creates the controls in the table's order.
    for (std::size_t i = 0; i < tab_stops.size(); ++i)
        EXPECT_TRUE(core::form::Controls()[i].tab_stop) << i;
}

}  // namespace
