// SPDX-License-Identifier: MIT
#include "panel/TrendWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace panel {
namespace {

// Shows a run's readings as plots and lets the mouse, keys, wheel, scroll bar and buttons move
// through them. The window owns one core::TrendView and the canvas holds a reference to it, so
// both work on the same state. An action changes the view and then calls Recompose, which marks
// the kept frame as out of date; the next paint composes a new frame and keeps it as an image. The
// canvas does not watch the view, so code that changes what is drawn must ask for the recompose
// itself. Signals from the canvas then bring the readout, the Follow button and the scroll bar up
// to date.
std::string DecimalPoint() { return QLocale().decimalPoint().toStdString(); }

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), text.size()); }

// The legend's sample of a channel's line: its colour, dashed where the plots dash it. One for
// every window, from the pixmap cache: an icon keeps what it draws in that cache under its
// pixmap's identity, so new pixmaps at every opening of the window would leave twelve entries
// behind each time (about 21 KB an opening, until the cache is full).
QPixmap LineSample(int channel, double ratio) {
    // The ratio is part of the key, so screens with different scaling get their own sample.
    const QString key = QStringLiteral("ledpanel-trend-line-%1-%2").arg(channel).arg(ratio);
    QPixmap sample;
    if (QPixmapCache::find(key, &sample)) return sample;
    const core::ChannelStyle style = core::StyleOf(channel);
    const QSize size(24, 12);
    // At a ratio of 2 this is 48 x 24 pixels. With the ratio set on the pixmap, the drawing below
    // still counts in 24 x 12 units.
    sample = QPixmap(size * ratio);
    sample.setDevicePixelRatio(ratio);
    sample.fill(Qt::transparent);
    QPainter painter(&sample);
    QPen pen(ColourOf(style.colour), 3, Qt::SolidLine, Qt::FlatCap);
    if (style.dashed) {
        const core::Dashes dashes = core::DashesOf(3);
        // QPen measures dashes in pen widths, so the lengths are divided by the pen's width of 3:
        // a length of 6 becomes 2.
        pen.setDashPattern({dashes.on / 3.0, dashes.off / 3.0});
    }
    painter.setPen(pen);
    painter.drawLine(1, size.height() / 2, size.width() - 1, size.height() / 2);
    // Ended before the cache takes its copy, as a pixmap should not be copied while it is painted
    // on.
    painter.end();
    QPixmapCache::insert(key, sample);
    return sample;
}

void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);  // an unchanged label is not repainted
}

}  // namespace

TrendCanvas::TrendCanvas(core::TrendView& view, QWidget* parent) : QWidget(parent), view_(view) {
    // Without tracking, moves arrive only while a button is held, and the pointer line would not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the frame covers every pixel
    setMinimumSize(320, 360);
}

double TrendCanvas::PixelRatio() const { return devicePixelRatioF(); }

// Composes nothing itself, so several calls before the next paint cost one composition.
void TrendCanvas::Recompose() {
    dirty_ = true;
    update();
}

void TrendCanvas::paintEvent(QPaintEvent* event) {
    const double ratio = PixelRatio();
    const int width = static_cast<int>(std::lround(this->width() * ratio));
    const int height = static_cast<int>(std::lround(this->height() * ratio));
    // Size and ratio are compared as well as the flag, so moving the window to a screen with other
    // scaling also leads to a new frame.
    const bool compose = dirty_ || frame_ == nullptr || frame_->width != width ||
                         frame_->height != height || ratio != composed_ratio_;
    if (compose) {
        // The frame is laid out in device pixels, so the font is sized for them as well.
        frame_font_ = font();
        // A font sized in pixels reports a point size of -1, so each kind is scaled in its own
        // unit: 10 pt at a ratio of 2 becomes 20 pt.
        if (frame_font_.pointSizeF() > 0) {
            frame_font_.setPointSizeF(frame_font_.pointSizeF() * ratio);
        } else {
            frame_font_.setPixelSize(
                static_cast<int>(std::lround(frame_font_.pixelSize() * ratio)));
        }
        // 96 DPI at a ratio of 2 gives 2; 120 DPI at a ratio of 1 gives 1.25.
        const double scale = ratio * logicalDpiX() / 96.0;
        // The frame belongs to the view and is only borrowed here. Its pointer_x is read again
        // between compositions, in Pointer and when painting.
        frame_ = &view_.Compose(width, height, scale, MetricsOf(frame_font_, this), DecimalPoint());
        dirty_ = false;
        composed_ratio_ = ratio;
        // The image is allocated anew only when the size differs; otherwise its pixels are painted
        // over.
        if (below_pointer_.size() != QSize(width, height)) {
            below_pointer_ = QImage(width, height, QImage::Format_RGB32);
        }
        // Points become pixels on the image as they do on this widget: the text fits its metrics.
        below_pointer_.setDotsPerMeterX(static_cast<int>(std::lround(logicalDpiX() / 0.0254)));
        // 96 DPI gives 96 / 0.0254 = 3779.5, rounded to 3780 dots per metre. The pixel ratio is
        // left out because frame_font_ already contains it.
        below_pointer_.setDotsPerMeterY(static_cast<int>(std::lround(logicalDpiY() / 0.0254)));
        QPainter below(&below_pointer_);
        painter_.PaintBelowPointer(below, *frame_, frame_font_, palette().color(QPalette::Window));
    }
    QPainter painter(this);
    painter.scale(1 / ratio, 1 / ratio);  // one unit a device pixel: the copies are plain blits
    for (const QRect& exposed : event->region()) {
        // Rounds outwards so that partly covered device pixels are copied too: at a ratio of 1.5,
        // logical x 1 to 2 is 1.5 to 3 and becomes 1 to 3. Rounding may step over the image's
        // edge, hence the intersection with its rectangle.
        const QRect pixels = QRectF(exposed.x() * ratio, exposed.y() * ratio,
                                    exposed.width() * ratio, exposed.height() * ratio)
                                 .toAlignedRect() &
                             below_pointer_.rect();
        painter.drawImage(pixels.topLeft(), below_pointer_, pixels);
    }
    // The line goes on the widget and not into the kept image, which is why copying a band of the
    // image back erases it.
    TrendPainter::PaintPointer(painter, *frame_);
    painter.end();
    // Sent after the painter has ended, and not for repaints that merely move the pointer line.
    if (compose) emit Composed();
}

void TrendCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Setting the flag is enough, since Qt repaints a resized widget anyway.
    dirty_ = true;
}

void TrendCanvas::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The kept frame has the old font and background in it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        Recompose();
    }
}

void TrendCanvas::Pointer(std::optional<int> device_x) {
    // Read before SetPointer, which changes the frame's pointer_x. Both bands are needed: the old
    // one to erase the line, the new one to draw it.
    const std::optional<int> before = frame_ != nullptr ? frame_->pointer_x : std::nullopt;
    if (view_.SetPointer(device_x) && frame_ != nullptr) {
        UpdatePointerBand(before);
        UpdatePointerBand(frame_->pointer_x);
    }
    emit PointerMoved();
}

// Schedules the band a pointer line at `device_x` covers to be copied back from the kept frame.
void TrendCanvas::UpdatePointerBand(std::optional<int> device_x) {
    if (!device_x || frame_ == nullptr) return;
    const core::PixelRect band = core::PointerBand(*frame_, *device_x);
    const double ratio = PixelRatio();
    // Rounded outwards to whole logical pixels: device x 101 to 104 at a ratio of 2 is 50.5 to 52,
    // so 50 to 52 is repainted and no edge of the line stays behind.
    update(QRectF(band.left / ratio, band.top / ratio, band.Width() / ratio, band.Height() / ratio)
               .toAlignedRect());
}

void TrendCanvas::Moved() {
    Recompose();
    emit ViewScrolled();
}

void TrendCanvas::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    // The button state is checked too, so a drag whose release never arrived does not carry on.
    if (drag_x_ && (event->buttons() & Qt::LeftButton)) {
        // Dragging moves the paper: to the right shows what came before.
        const int moved = static_cast<int>(std::lround((x - *drag_x_) * PixelRatio()));
        if (moved != 0) {
            view_.Drag(moved);
            // The anchor moves only along with the view, so slow movement adds up: at a ratio of
            // 1, a step of 0.3 rounds to 0 and is kept, and at 0.6 the view moves by 1.
            drag_x_ = x;
            Moved();
        }
    }
    Pointer(static_cast<int>(std::lround(x * PixelRatio())));
}

void TrendCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    drag_x_ = event->position().x();
    setCursor(Qt::ClosedHandCursor);
}

void TrendCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    drag_x_.reset();
    unsetCursor();
}

void TrendCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // No position removes the line and empties the readout.
    Pointer(std::nullopt);
}

// Turning the wheel away (or a touchpad's swipe to the left) looks back in time.
void TrendCanvas::wheelEvent(QWheelEvent* event) {
    const QPoint turned = event->angleDelta();
    const int notches = turned.y() != 0 ? turned.y() : turned.x();
    if (notches != 0) {
        // A common wheel notch is 120 units; finer devices send less, so 60 counts as half a
        // notch.
        view_.Wheel(notches / 120.0);
        Moved();
    }
    // Accepted even when nothing turned, so the event does not travel on to the parent.
    event->accept();
}

void TrendCanvas::keyPressEvent(QKeyEvent* event) {
    using Move = core::TrendView::Move;
    static const std::pair<int, Move> kKeys[] = {
        {Qt::Key_Left, Move::kStepBack},   {Qt::Key_Right, Move::kStepForward},
        {Qt::Key_PageUp, Move::kPageBack}, {Qt::Key_PageDown, Move::kPageForward},
        {Qt::Key_Home, Move::kHome},       {Qt::Key_End, Move::kEnd}};
    for (const auto& [key, move] : kKeys) {
        if (event->key() != key) continue;
        view_.Go(move);
        return Moved();
    }
    // Keys outside the table go to the base class, which lets the parent have them.
    QWidget::keyPressEvent(event);
}

TrendWindow::TrendWindow(const core::History& history, std::uint16_t channel_mask,
                         std::optional<int> highlighted, QWidget* parent)
    : QWidget(parent, Qt::Window), view_(history) {
    // Closing deletes the window, so it must be created with new, and a pointer kept to it dangles
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Trend"));
    // Comes before Controls, which reads the shown channels into the legend's boxes. Highlight
    // comes after it, because it needs the legend and the canvas.
    view_.ShowChannels(channel_mask);
    Controls();
    Highlight(highlighted);
    ShowFollowing();
    resize(1000, 720);
}

void TrendWindow::Controls() {
    canvas_ = new TrendCanvas(view_, this);
    span_ = new QComboBox(this);
    for (const core::Span span : core::kSpans) {
        span_->addItem(Text(std::string(core::SpanLabel(span))));
        // Items are added in the order of kSpans, so an item's index is also the index of its
        // span; the handler in Connect relies on that.
        if (span == view_.CurrentSpan()) span_->setCurrentIndex(span_->count() - 1);
    }
    follow_ = new QPushButton(QStringLiteral("Follow"), this);
    follow_->setToolTip(QStringLiteral("Back to the newest reading (End)"));
    save_ = new QPushButton(QStringLiteral("Save image..."), this);

    auto* spanLabel = new QLabel(QStringLiteral("&Span:"), this);
    spanLabel->setBuddy(span_);
    auto* top = new QHBoxLayout;
    top->addWidget(spanLabel);
    top->addWidget(span_);
    top->addWidget(follow_);
    top->addStretch(1);
    top->addWidget(save_);

    QGridLayout* legend = MakeLegend();

    scroll_ = new QScrollBar(Qt::Horizontal, this);
    auto* plots = new QVBoxLayout;
    plots->addWidget(canvas_, 1);
    plots->addWidget(scroll_);
    auto* body = new QHBoxLayout;
    body->addLayout(plots, 1);
    body->addLayout(legend);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(body, 1);

    // Last, because choosing the span above would otherwise call a handler that uses the button
    // and the scroll bar before they exist.
    Connect();
}

// The legend and the values under the pointer side by side: one row per channel.
QGridLayout* TrendWindow::MakeLegend() {
    auto* legend = new QGridLayout;
    time_ = new QLabel(this);
    time_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    legend->addWidget(time_, 0, 0, 1, 4);
    const QString heads[] = {QStringLiteral("Channel"), QStringLiteral("mA"), QStringLiteral("V"),
                             QStringLiteral("mW")};
    for (int column = 0; column < 4; ++column) {
        auto* head = new QLabel(heads[column], this);
        head->setAlignment(column == 0 ? Qt::AlignLeft : Qt::AlignRight);
        legend->addWidget(head, 1, column);
    }
    // A fixed minimum width keeps the columns from shifting as the values under the pointer
    // change.
    const int valueWidth = fontMetrics().horizontalAdvance(QStringLiteral("-32.768"));
    const double ratio = devicePixelRatioF();
    for (int channel = 0; channel < core::kChannels; ++channel) {
        auto* box = new QCheckBox(Text(core::LegendText(channel)), this);
        box->setIcon(QIcon(LineSample(channel, ratio)));
        box->setIconSize(QSize(24, 12));
        // Set before the connection below, so that filling in the box does not call back into the
        // view.
        box->setChecked(view_.Shown(channel));
        connect(box, &QCheckBox::toggled, this, [this, channel](bool on) {
            view_.SetShown(channel, on);
            canvas_->Recompose();
        });
        legend_[channel] = box;
        legend->addWidget(box, channel + 2, 0);
        for (int q = 0; q < 3; ++q) {
            auto* value = new QLabel(this);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setMinimumWidth(valueWidth);
            // All channels of one quantity lie together, the order ShowReadout uses: with 12
            // channels, the voltage (q = 1) of channel index 2 is at 12 + 2 = 14.
            values_[q * core::kChannels + channel] = value;
            legend->addWidget(value, channel + 2, q + 1);
        }
    }
    // The empty row after the last channel takes the spare height and keeps the legend together at
    // the top.
    legend->setRowStretch(core::kChannels + 2, 1);
    legend->setHorizontalSpacing(10);
    return legend;
}

void TrendWindow::Connect() {
    connect(span_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the box has no current item, which would be out of range for
        // kSpans.
        if (index < 0) return;
        view_.SetSpan(core::kSpans[static_cast<std::size_t>(index)]);
        canvas_->Recompose();
        ShowFollowing();
    });
    connect(follow_, &QPushButton::clicked, this, [this] {
        view_.Follow();
        canvas_->Recompose();
        ShowFollowing();
    });
    connect(save_, &QPushButton::clicked, this, &TrendWindow::SaveImage);
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this, &QWidget::close);
    // A new frame can put another reading under a pointer that has not moved.
    connect(canvas_, &TrendCanvas::Composed, this, &TrendWindow::ShowReadout);
    connect(canvas_, &TrendCanvas::PointerMoved, this, &TrendWindow::ShowReadout);
    connect(canvas_, &TrendCanvas::ViewScrolled, this, &TrendWindow::ShowFollowing);
    connect(scroll_, &QAbstractSlider::actionTriggered, this, &TrendWindow::OnScrollAction);
}

void TrendWindow::HistoryChanged() {
    if (view_.ShowsNewReadings() || view_.AlarmsChanged()) canvas_->Recompose();
    // Done even when nothing is redrawn, because a longer run changes the size and place of the
    // thumb.
    ShowScrollBar();
}

void TrendWindow::SetAlarms(const core::LimitsConfig* limits,
                            const std::vector<core::AlarmEvent>* alarms) {
    view_.SetAlarms(limits, alarms);
    canvas_->Recompose();
}

void TrendWindow::Highlight(std::optional<int> channel) {
    // Ticking a cleared box runs its toggled handler, which shows the channel and recomposes. It
    // stands before the early return so that a channel highlighted already but hidden since is
    // shown again. The number indexes the legend directly and must be 0 to 11.
    if (channel) legend_[*channel]->setChecked(true);  // a highlighted channel is shown
    if (view_.Highlighted() == channel) return;
    view_.Highlight(channel);
    canvas_->Recompose();
}

void TrendWindow::ShowReadout() {
    const std::optional<core::PointerReadout> readout = view_.Readout(DecimalPoint());
    // Without a reading under the pointer every label is emptied, so no old value stays in view.
    SetText(time_, readout ? Text(readout->time) : QString());
    for (int series = 0; series < core::kSeries; ++series) {
        SetText(values_[series], readout ? Text(readout->values[series]) : QString());
    }
}

void TrendWindow::ShowFollowing() {
    follow_->setEnabled(!view_.Following());
    ShowScrollBar();
}

// The bar's parts move the view as the keys do; the thumb places the shown span. What the bar
// then shows is the view's place, rounded as the view rounds it.
void TrendWindow::OnScrollAction(int action) {
    using Move = core::TrendView::Move;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            view_.Go(Move::kStepBack);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            view_.Go(Move::kStepForward);
            break;
        case QAbstractSlider::SliderPageStepSub:
            view_.Go(Move::kPageBack);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            view_.Go(Move::kPageForward);
            break;
        case QAbstractSlider::SliderToMinimum:
            view_.Go(Move::kHome);
            break;
        case QAbstractSlider::SliderToMaximum:
            view_.Go(Move::kEnd);
            break;
        case QAbstractSlider::SliderMove:
            // The bar signals an action after moving its slider position but before updating its
            // value, so value() would still give the old place.
            view_.ScrollTo(scroll_->sliderPosition());
            break;
        default:
            // Other actions leave the view alone, so nothing is recomposed.
            return;
    }
    canvas_->Recompose();
    // Ends in ShowScrollBar, which replaces the position the bar had picked for itself with the
    // view's.
    ShowFollowing();
}

// The thumb is the shown span within the run; while it all fits, there is nothing to scroll.
void TrendWindow::ShowScrollBar() {
    const core::TrendView::ScrollBar bar = view_.Scrolling();
    // Setting the slider position triggers a move action just as a drag does; unblocked, it would
    // come back through OnScrollAction and scroll the view.
    const QSignalBlocker quiet(scroll_);
    scroll_->setEnabled(bar.enabled);
    // The range ends one page early, so the thumb's far edge meets the end of the run: with 1000
    // positions and a page of 250, the last place is 750. It is set before the position, which is
    // clamped to the range in force.
    scroll_->setRange(0, core::TrendView::kScrollPositions - bar.page);
    scroll_->setPageStep(bar.page);
    scroll_->setSliderPosition(bar.position);
    scroll_->setValue(bar.position);
}

}  // namespace panel
