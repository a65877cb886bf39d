// SPDX-License-Identifier: MIT
// The trend window over the recording serial line: how it opens, what it draws (read back from
// a grab of the window), hiding a channel, Save image, closing it, and when it redraws.
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "panel/TrendWindow.h"
#include "panel/trend_painter.h"
#include "tests/panel/box_watcher.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/memory.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace paneltest;
using panel::TrendWindow;

// Readings that put every channel's line at a height of its own in each plot.
Bytes SpreadReply() {
    std::int16_t volts[12], currents[12], powers[12];
    for (int c = 0; c < 12; ++c) {
        currents[c] = static_cast<std::int16_t>(100 + 100 * c);  // mA
        volts[c] = static_cast<std::int16_t>(12000 - 900 * c);   // mV
        powers[c] = static_cast<std::int16_t>(300 + 250 * c);    // mW
    }
    return fake::status_reply(volts, currents, powers);
}

// The window's picture, and where the plots lie in it (device pixels).
QImage Grab(TrendWindow& trend) { return trend.grab().toImage(); }
// What the window shows now: its backing store, with whatever parts were last redrawn (a grab()
// would draw the whole window afresh), in device pixels.
QImage Shown(TrendWindow& trend) {
    QPaintDevice* store = trend.backingStore()->paintDevice();
    if (store == nullptr || store->devType() != QInternal::Image) return {};
    return static_cast<QImage*>(store)->copy();
}
QRect CanvasRect(TrendWindow& trend) {
    const double ratio = trend.devicePixelRatioF();
    const QRect logical(trend.Canvas()->mapTo(&trend, QPoint(0, 0)), trend.Canvas()->size());
    return QRect(logical.topLeft() * ratio, logical.size() * ratio);
}

class TrendTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    }

    // Starts the given channels (1..12) and waits until `polls` readings have arrived.
    void Poll(std::initializer_list<int> channels, int polls = 3) {
        const std::array<QCheckBox*, 12> boxes = {form->Select1,  form->Select2,  form->Select3,
                                                  form->Select4,  form->Select5,  form->Select6,
                                                  form->Select7,  form->Select8,  form->Select9,
                                                  form->Select10, form->Select11, form->Select12};
        for (const int n : channels) boxes[n - 1]->setChecked(true);
        QueueAcks(1);
        for (int i = 0; i < 200; ++i) line().replies.push_back(SpreadReply());
        form->Button2->click();
        WaitForPolls(polls);
    }
    void WaitForPolls(int polls) {
        const int before = Count(line().writes(), kStatusRequest);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Count(line().writes(), kStatusRequest) >= before + polls &&
                       !form->Core().Busy();
            },
            30000));
        QApplication::processEvents();
    }

    TrendWindow* Open() {
        form->OpenTrend();
        return form->Trend();
    }
};

QColor Colour(int channel) { return panel::ColourOf(core::StyleOf(channel).colour); }

int CountColour(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == colour;
    }
    return n;
}

// A dashed line may leave its very point in a gap, its last point too, where the line ends with
// no dash after the gap: a square reaching a whole gap and the line's width holds its colour.
bool ColourNear(const QImage& image, QPoint at, const QColor& colour, const core::TraceLine& line) {
    const int reach = std::max(1, line.dashes.off + line.width);
    return CountColour(image, QRect(at - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1)),
                       colour) > 0;
}

// Every point of every line of `channel`, in all three plots, shows its colour in `image`.
void ExpectDrawnWhereItsReadingsAre(TrendWindow& trend, const QImage& image, int channel) {
    const core::TrendFrame* frame = trend.Canvas()->Frame();
    ASSERT_NE(frame, nullptr);
    const QPoint origin = CanvasRect(trend).topLeft();
    int points = 0;
    for (const core::TracePlot& plot : frame->plots) {
        for (const core::TraceLine& line : plot.lines) {
            if (line.channel != channel) continue;
            for (const core::PixelPoint& p : line.points) {
                ++points;
                EXPECT_TRUE(ColourNear(image, origin + QPoint(p.x, p.y), Colour(channel), line))
                    << "channel " << channel + 1 << " at " << p.x << "," << p.y;
            }
        }
    }
    EXPECT_GE(points, 3 * 2) << "channel " << channel + 1 << ": two readings in each plot";
}

struct OpenCase {
    const char* name;
    std::function<void(TForm1&)> open;
    std::optional<int> highlighted;
};

class Opens : public TrendTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(Opens, ShowingTheStartedChannelsAndOnlyOneWindow) {
    const OpenCase& c = GetParam();
    // Before any Start every channel is shown.
    c.open(*form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Trend() != nullptr; }, 30000));
    EXPECT_TRUE(form->Trend()->isVisible());
    EXPECT_EQ(form->Trend()->windowTitle(), "Trend");
    std::bitset<12> expected;
    expected.set();
    EXPECT_EQ(form->Trend()->View().ShownChannels(), expected);
    EXPECT_EQ(form->Trend()->View().Highlighted(), c.highlighted);
    form->Trend()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Trend() == nullptr; }, 30000));

    // Afterwards the channels of the mask, the highlighted one too; opening again raises the
    // same window.
    Poll({2, 5}, 1);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    c.open(*form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Trend() != nullptr; }, 30000));
    TrendWindow* first = form->Trend();
    expected.reset();
    expected.set(1).set(4);
    if (c.highlighted) expected.set(*c.highlighted);
    EXPECT_EQ(first->View().ShownChannels(), expected);
    for (int channel = 0; channel < 12; ++channel) {
        EXPECT_EQ(first->Legend(channel)->isChecked(), expected[channel]) << channel;
    }
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    c.open(*form);
    QApplication::processEvents();
    EXPECT_EQ(form->Trend(), first);
    EXPECT_EQ(form->findChildren<TrendWindow*>().size(), 1);
}

void OpenFromTheMenu(TForm1& form) {
    // A right-click anywhere on the panel, here on a channel's caption.
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form.Label_Current4->mapToGlobal(at));
    QApplication::sendEvent(form.Label_Current4, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no menu";
    QAction* trend = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == "Trend...") trend = action;
    }
    ASSERT_NE(trend, nullptr) << "no Trend... in the menu";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(trend).center());
}

INSTANTIATE_TEST_SUITE_P(
    Trend, Opens,
    ::testing::Values(
        OpenCase{"CtrlT", [](TForm1& f) { QTest::keyClick(&f, Qt::Key_T, Qt::ControlModifier); },
                 std::nullopt},
        OpenCase{"CtrlTWithTheFocusInBias",
                 [](TForm1& f) { QTest::keyClick(f.Edit1, Qt::Key_T, Qt::ControlModifier); },
                 std::nullopt},
        OpenCase{"RightClickMenu", &OpenFromTheMenu, std::nullopt},
        OpenCase{"DoubleClickOnChannel3",
                 [](TForm1& f) { QTest::mouseDClick(f.Panel3, Qt::LeftButton); }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrendTest, DrawsEachShownChannelsColourWhereItsReadingsAreAndHidingOneRemovesIt) {
    Poll({1, 3, 8});  // channel 8 is drawn dashed
    TrendWindow* trend = Open();
    ASSERT_NE(trend, nullptr);
    WaitForPolls(1);
    QImage image = Grab(*trend);
    const QRect plots = CanvasRect(*trend);
    ASSERT_NE(trend->Canvas()->Frame(), nullptr);
    EXPECT_EQ(QSize(trend->Canvas()->Frame()->width, trend->Canvas()->Frame()->height),
              plots.size())
        << "composed in device pixels";
    for (const int channel : {0, 2, 7}) ExpectDrawnWhereItsReadingsAre(*trend, image, channel);
    for (const int channel : {1, 4, 11}) {
        EXPECT_EQ(CountColour(image, plots, Colour(channel)), 0) << "channel " << channel + 1;
    }

    trend->Legend(2)->click();  // hides channel 3
    EXPECT_FALSE(trend->View().Shown(2));
    image = Grab(*trend);
    EXPECT_EQ(CountColour(image, plots, Colour(2)), 0);
    for (const int channel : {0, 7}) ExpectDrawnWhereItsReadingsAre(*trend, image, channel);

    trend->Legend(2)->click();  // and back
    image = Grab(*trend);
    ExpectDrawnWhereItsReadingsAre(*trend, image, 2);
}

// The trend takes the panel's limits and alarms: the selected channel's band, and a mark where
// its reading above the band raised a fail.
TEST_F(TrendTest, DrawsThePanelsLimitsAndAlarmsForTheSelectedChannel) {
    core::LimitsSetting limits;
    limits.config.Of(3, core::Quantity::kCurrent).fail = {250.0, 280.0};  // it reads 300 mA
    form->Core().SetLimits(limits);
    Poll({3});
    form->OpenTrend(2);
    TrendWindow* trend = form->Trend();
    ASSERT_NE(trend, nullptr);
    WaitForPolls(1);
    trend->grab();
    const core::TrendFrame* frame = trend->Canvas()->Frame();
    ASSERT_NE(frame, nullptr);
    const core::TracePlot& current = frame->plots[0];
    ASSERT_EQ(current.bands.size(), 2u);
    EXPECT_EQ(current.bands[1].value, 280.0);
    ASSERT_FALSE(current.marks.empty());
    EXPECT_EQ(current.marks[0].colour, core::kAlarmFailColour);
    EXPECT_TRUE(frame->plots[1].bands.empty());
}

// The pointer moved over the whole run redraws only the line's old and new place: nothing is
// composed, and what the window shows afterwards is exactly a fresh drawing with the line there.
TEST_F(TrendTest, DrawsThePointerLineOverTheFrameItKeepsWithoutComposingAgain) {
    Poll({1, 3, 8}, 4);
    form->Button3->click();  // Stop: no reading redraws the frame meanwhile
    Settle();
    TrendWindow* trend = Open();
    ASSERT_NE(trend, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(trend));
    trend->SpanChooser()->setCurrentIndex(3);  // the whole run
    panel::TrendCanvas* canvas = trend->Canvas();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->Frame() != nullptr; }, 5000));
    QApplication::processEvents();
    int composed = 0;
    QObject::connect(canvas, &panel::TrendCanvas::Composed, [&] { ++composed; });

    const double ratio = trend->devicePixelRatioF();
    const core::TrendFrame& frame = *canvas->Frame();
    const core::PixelRect area = frame.plots[0].area;
    const auto move_to = [&](int device_x) {
        const QPointF at(device_x / ratio, (area.top + area.bottom) / 2.0 / ratio);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QApplication::processEvents();
    };
    const QPoint origin = CanvasRect(*trend).topLeft();
    // The pointer's colour down the column at `device_x`, in every plot.
    const auto line_at = [&](const QImage& image, int device_x) {
        for (const core::TracePlot& plot : frame.plots) {
            const QRect column(origin + QPoint(device_x, plot.area.top),
                               QSize(1, plot.area.Height()));
            if (CountColour(image, column, panel::ColourOf(core::kPointerColour)) <
                plot.area.Height() / 2) {
                return false;
            }
        }
        return true;
    };
    // Across the lines and back to a third of the way: every band the line left is restored.
    for (int x = area.left; x < area.right; x += 7) move_to(x);
    const int last = area.left + area.Width() / 3;
    for (int x = area.right - 1; x >= last; x -= 5) move_to(x);
    move_to(last);
    ASSERT_EQ(frame.pointer_x, last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line_at(Shown(*trend), last); }, 5000))
        << "the line is drawn where the pointer is";
    EXPECT_EQ(composed, 0) << "a move of the pointer composed a frame";

    const QImage swept = Shown(*trend).copy(CanvasRect(*trend));
    canvas->Recompose();
    canvas->repaint();
    EXPECT_EQ(composed, 1);
    const QImage fresh = Shown(*trend).copy(CanvasRect(*trend));
    ASSERT_EQ(swept.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y) {
        for (int x = 0; x < fresh.width(); ++x) differing += swept.pixel(x, y) != fresh.pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << "pixels the sweep left other than a fresh drawing";

    move_to(area.left - 3);  // off the plots: the line goes, and every line is whole
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line_at(Shown(*trend), last); }, 5000));
    EXPECT_EQ(composed, 1);
    const QImage left = Shown(*trend);
    for (const int channel : {0, 2, 7}) ExpectDrawnWhereItsReadingsAre(*trend, left, channel);
}

TEST_F(TrendTest, SaveImageWritesAPngOfTheWindowsSize) {
    Poll({4});
    TrendWindow* trend = Open();
    ASSERT_NE(trend, nullptr);
    trend->resize(700, 560);
    QApplication::processEvents();
    test_support::TempDir dir("trend");
    int asked = 0;
    QString answer;  // without a suffix: .png is added
    trend->SetFileNameQuestion([&](QWidget*) {
        ++asked;
        return answer;
    });

    trend->SaveButton()->click();  // the operator cancels
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QDir(QString::fromStdString(dir.string())).isEmpty());

    answer = QString::fromStdString((dir / "run").string());
    trend->SaveButton()->click();
    const QString saved = answer + ".png";
    QImageReader reader(saved);
    EXPECT_EQ(reader.format(), "png");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), trend->size() * trend->devicePixelRatioF());
    EXPECT_GT(CountColour(image, CanvasRect(*trend), Colour(3)), 0) << "the plots are in it";
}

#ifndef _WIN32  // FIFOs and RLIMIT_FSIZE are POSIX's
// Where Save image writes: only a regular file, whole or not at all, and the box says why not.
TEST_F(TrendTest, SaveImageWritesWholeImagesToRegularFilesOnly) {
    Poll({4});
    TrendWindow* trend = Open();
    ASSERT_NE(trend, nullptr);
    test_support::TempDir dir("trend-save");
    const auto path = [&](const char* name) {
        return QString::fromStdString((dir / name).string());
    };
    const QByteArray kOld = "the image it replaces";
    const auto write_old = [&](const char* name) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kOld);
    };
    const auto read = [&](const char* name) {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ::signal(SIGXFSZ, SIG_IGN);

    write_old("old.png");  // replaced by a whole PNG
    EXPECT_EQ(trend->SaveImageTo(path("old.png")), QString());
    EXPECT_TRUE(read("old.png").startsWith("\x89PNG"));

    ASSERT_EQ(::mkfifo(path("pipe.png").toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(trend->SaveImageTo(path("pipe.png")), "it is not a regular file")
        << "refused without waiting for a reader";
    EXPECT_TRUE(QFileInfo(path("pipe.png")).exists() && !QFileInfo(path("pipe.png")).isFile());

    write_old("full.png");  // a file system that takes no more than 100 bytes from us
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString why = trend->SaveImageTo(path("full.png"));
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_NE(why, "it could not be encoded") << "the file's own failure, in the system's words";
    EXPECT_EQ(read("full.png"), kOld) << "the image it was replacing is lost";
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3)
        << "a temporary file was left: "
        << QDir(path("")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

    // Through the button, the box gives the cause.
    trend->SetFileNameQuestion([&](QWidget*) { return path("pipe"); });
    BoxWatcher boxes;
    trend->SaveButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.endsWith("pipe.png'.\n\nIt is not a regular file."))
        << boxes.boxes[0].text.toStdString();
}
#endif

// The file dialog adds ".png" before it asks whether to overwrite: "report" over an existing
// report.png is asked about, and No leaves it alone.
TEST_F(TrendTest, SaveImageAsksBeforeOverwritingTheNameWithPngAdded) {
    Poll({4});
    TrendWindow* trend = Open();
    ASSERT_NE(trend, nullptr);
    test_support::TempDir dir("trend-dialog");
    const QString existing = QString::fromStdString((dir / "report.png").string());
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The operator: types "report" into the dialog and accepts; answers No if asked; cancels.
    bool asked = false;
    bool typed = false;
    QTimer operator_;
    QElapsedTimer since;
    since.start();
    QObject::connect(&operator_, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            asked = asked || box->text().contains(QStringLiteral("report.png"));
            box->button(QMessageBox::No)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (typed || since.elapsed() > 10000) {  // a guard against hanging, not a timing
                dialog->reject();
                return;
            }
            typed = true;
            dialog->setDirectory(QString::fromStdString(dir.string()));
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setText(QStringLiteral("report"));
            }
            QTimer::singleShot(0, dialog, &QDialog::accept);
        }
    });
    operator_.start(10);
    trend->SaveButton()->click();
    EXPECT_TRUE(asked) << "report.png was not asked about";
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep me");
}

TEST_F(TrendTest, ClosingItTouchesNeitherThePanelNorTheDevice) {
    Poll({1, 2});
    TrendWindow* trend = Open();
    ASSERT_NE(trend, nullptr);
    const std::uint16_t mask = form->Core().ChannelMask;
    const std::size_t writes = line().writes().size();
    trend->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Trend() == nullptr; }, 30000));

    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Timer1->isActive()) << "still polling";
    EXPECT_EQ(form->Core().ChannelMask, mask);
    WaitForPolls(1);
    const std::vector<Bytes> after = line().writes();
    ASSERT_GT(after.size(), writes);
    for (std::size_t i = writes; i < after.size(); ++i) {
        EXPECT_EQ(after[i], kStatusRequest) << "only the polls went out, frame " << i;
    }
}

TEST_F(TrendTest, RedrawsWhenAReadingArrivesAndNotInBetween) {
    Poll({1}, 1);
    form->Button3->click();  // Stop: no more polls of its own
    Settle();
    TrendWindow* trend = Open();
    ASSERT_NE(trend, nullptr);
    int composed = 0;
    QObject::connect(trend->Canvas(), &panel::TrendCanvas::Composed, [&] { ++composed; });
    trend->grab();
    QApplication::processEvents();
    composed = 0;

    QTest::qWait(700);  // nothing happens
    trend->repaint();   // an exposure repaints the frame it has
    EXPECT_EQ(composed, 0);

    form->Timer1Timer();
    Settle();
    trend->repaint();
    EXPECT_EQ(composed, 1) << "a reading while following";
}

// An operator opens the window many times a shift. What the first openings leave behind (Qt's
// caches, fonts) must stop growing: after 250 cycles, 250 more keep less than 1 MiB of heap (a
// leak of 4 KiB a cycle would cross it; the window itself is 3 MiB).
TEST_F(TrendTest, OpenedAndClosedFiveHundredTimesItKeepsNothing) {
    Poll({1, 2, 7}, 2);
    form->Button3->click();  // Stop: the history stays as it is
    Settle();
    long long middle = 0;
    for (int cycle = 1; cycle <= 500; ++cycle) {
        TrendWindow* trend = Open();
        ASSERT_NE(trend, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(trend));
        trend->repaint();  // drawn, legend and all
        trend->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Trend() == nullptr; }, 5000));
        if (cycle == 250) middle = test_support::heap_in_use_bytes();
    }
    const long long grown = test_support::heap_in_use_bytes() - middle;
    EXPECT_LT(grown, 1 << 20) << "cycles 251 to 500 kept " << grown / 250 << " bytes each";
}

// Scrolled back, away from the newest reading: a reading changes nothing in view.
TEST(TrendWindowAlone, ScrolledBackRedrawsOnlyWhenTheOperatorActs) {
    core::History history;
    const core::History::Time start = core::History::Clock::now() - std::chrono::minutes(3);
    ::Readings readings;
    auto add = [&](int i) {
        readings.currents.fill(static_cast<std::int16_t>(100 + i % 7));
        history.Add(start + i * std::chrono::milliseconds(500), readings);
    };
    int polls = 0;
    for (; polls < 240; ++polls) add(polls);  // two minutes
    TrendWindow trend(history, 0, std::nullopt);
    trend.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trend, 30000));
    int composed = 0;
    QObject::connect(trend.Canvas(), &panel::TrendCanvas::Composed, [&] { ++composed; });
    trend.grab();  // drawn once shown; nothing new to compose since
    EXPECT_EQ(composed, 0);
    EXPECT_FALSE(trend.FollowButton()->isEnabled()) << "following already";

    QTest::keyClick(trend.Canvas(), Qt::Key_Left);
    trend.repaint();
    EXPECT_EQ(composed, 1);
    EXPECT_FALSE(trend.View().Following());
    EXPECT_TRUE(trend.FollowButton()->isEnabled());

    add(polls++);
    trend.HistoryChanged();
    trend.repaint();
    EXPECT_EQ(composed, 1) << "a reading outside the view";

    trend.Legend(5)->click();
    trend.repaint();
    EXPECT_EQ(composed, 2) << "a channel hidden";

    trend.FollowButton()->click();
    trend.repaint();
    EXPECT_EQ(composed, 3);
    EXPECT_TRUE(trend.View().Following());
    EXPECT_FALSE(trend.FollowButton()->isEnabled());
    add(polls++);
    trend.HistoryChanged();
    trend.repaint();
    EXPECT_EQ(composed, 4) << "a reading while following";

    trend.SpanChooser()->setCurrentIndex(3);  // the whole run
    trend.repaint();
    EXPECT_EQ(composed, 5);
    EXPECT_EQ(trend.View().CurrentSpan(), core::Span::kWholeRun);
}

// The selected channel's limits as dashed lines across its plot and its alarm as a mark at its
// time; limits taken away are gone at the next reading, even scrolled back.
TEST(TrendWindowAlone, DrawsTheSelectedChannelsBandsAndAlarmsInTheirColours) {
    core::History history;
    const core::History::Time start =
        std::chrono::floor<std::chrono::seconds>(core::History::Clock::now()) -
        std::chrono::minutes(3);
    ::Readings readings;
    for (int i = 0; i < 240; ++i) {  // two minutes between 330 and 370 mA
        readings.currents.fill(static_cast<std::int16_t>(330 + i % 5 * 10));
        history.Add(start + i * std::chrono::milliseconds(500), readings);
    }
    core::LimitsConfig limits;
    limits.Of(3, core::Quantity::kCurrent).fail = {300.0, 400.0};
    std::vector<core::AlarmEvent> alarms(1);
    alarms[0].wall = start + std::chrono::seconds(100);
    alarms[0].channel = 3;
    alarms[0].entered = core::AlarmEvent::Entered::kWarning;
    TrendWindow trend(history, 0, 2);  // channel 3 selected
    trend.SetAlarms(&limits, &alarms);
    trend.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trend, 30000));
    QTest::keyClick(trend.Canvas(), Qt::Key_Left);  // scrolled back, the alarm still in view

    QImage image = Grab(trend);
    const core::TrendFrame* frame = trend.Canvas()->Frame();
    ASSERT_NE(frame, nullptr);
    const core::TracePlot& plot = frame->plots[0];
    const QPoint origin = CanvasRect(trend).topLeft();
    const QColor red = panel::ColourOf(core::kAlarmFailColour);
    const auto row = [&](int y) {
        return QRect(origin.x() + plot.area.left, origin.y() + y, plot.area.Width(), 1);
    };
    ASSERT_EQ(plot.bands.size(), 2u);
    for (const core::BandLine& band : plot.bands) {
        // Dashed: more than a third of the row, less than all of it.
        const int drawn = CountColour(image, row(band.y), red);
        EXPECT_GT(drawn, plot.area.Width() / 3) << band.value;
        EXPECT_LT(drawn, plot.area.Width()) << band.value;
    }
    ASSERT_EQ(plot.marks.size(), 1u);
    const core::AlarmMark& mark = plot.marks[0];
    EXPECT_EQ(image.pixelColor(origin + QPoint(mark.x, mark.top + 2)),
              panel::ColourOf(core::kAlarmWarningColour));

    const int low = plot.bands[0].y;
    limits.Of(3, core::Quantity::kCurrent).fail = {};
    trend.HistoryChanged();
    image = Grab(trend);
    EXPECT_EQ(CountColour(image, row(low), red), 0);
}

// The scroll bar under the plots and the keys over them move the view as the core's moves do;
// the bar shows where the view is.
TEST(TrendWindowAlone, TheScrollBarAndTheKeysMoveTheView) {
    core::History history;
    // Whole seconds, as the history keeps its times in milliseconds.
    const core::History::Time start =
        std::chrono::floor<std::chrono::seconds>(core::History::Clock::now()) -
        std::chrono::minutes(3);
    ::Readings readings;
    readings.currents.fill(100);
    for (int i = 0; i < 241; ++i) history.Add(start + i * std::chrono::milliseconds(500), readings);
    TrendWindow trend(history, 0, std::nullopt);
    trend.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trend, 30000));
    trend.HistoryChanged();
    QScrollBar* bar = trend.ScrollBar();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->value(), bar->maximum()) << "following: the thumb at the right end";
    EXPECT_EQ(bar->pageStep(), core::TrendView::kScrollPositions / 2);  // a minute of two

    QTest::keyClick(trend.Canvas(), Qt::Key_Home);
    EXPECT_EQ(trend.View().Begin(), start);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(trend.FollowButton()->isEnabled());
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(trend.View().Begin(), start + std::chrono::minutes(1));
    EXPECT_EQ(bar->value(), bar->pageStep());
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(trend.View().Begin(), start + std::chrono::seconds(54));
    bar->setSliderPosition(0);  // the thumb dragged to the left end
    EXPECT_EQ(trend.View().Begin(), start);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(trend.View().Following());
    EXPECT_FALSE(trend.FollowButton()->isEnabled());
    EXPECT_EQ(bar->value(), bar->maximum());

    QTest::keyClick(trend.Canvas(), Qt::Key_PageUp);
    EXPECT_EQ(trend.View().End(), start + std::chrono::minutes(1));
    QTest::keyClick(trend.Canvas(), Qt::Key_End);
    EXPECT_TRUE(trend.View().Following());

    trend.SpanChooser()->setCurrentIndex(3);  // the whole run: nothing to scroll
    EXPECT_FALSE(bar->isEnabled());
}

}  // namespace
