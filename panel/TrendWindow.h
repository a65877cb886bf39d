// SPDX-License-Identifier: MIT
// The trend window: the readings of the run as three plots on one time axis, drawn from the
// toolkit-free trend view, with a legend to show or hide each channel, the span, following the
// newest reading, the values under the pointer and "Save image...". The panel owns it; closing
// it destroys it and tells the panel nothing.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/trend_view.h"
#include "panel/trend_painter.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollBar;

namespace panel {

// The plots. Composes a frame only when something changed (a reading, an action, its size),
// in device pixels, so it is as sharp at 200 % as at 100 %. The frame is kept drawn without the
// pointer line: moving the pointer copies back the band the line leaves and draws it anew.
class TrendCanvas : public QWidget {
    Q_OBJECT

public:
    TrendCanvas(core::TrendView& view, QWidget* parent);

    // The next paint composes a new frame.
    void Recompose();
    // The frame last drawn, in device pixels.
    const core::TrendFrame* Frame() const { return frame_; }
    // Device pixels per logical pixel, and the frame's scale (device pixels per 96-DPI pixel).
    double PixelRatio() const;

signals:
    void Composed();      // a new frame was drawn: the readout may have changed
    void PointerMoved();  // the pointer moved over the plots, or left them
    void ViewScrolled();  // the operator scrolled: following may have changed

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Pointer(std::optional<int> device_x);
    void UpdatePointerBand(std::optional<int> device_x);
    void Moved();  // the operator moved the view

    core::TrendView& view_;
    TrendPainter painter_;
    const core::TrendFrame* frame_ = nullptr;
    QImage below_pointer_;  // the frame without the pointer line, device pixels
    bool dirty_ = true;
    double composed_ratio_ = 0;
    QFont frame_font_;
    std::optional<double> drag_x_;  // logical x where a drag last was
};

class TrendWindow : public QWidget {
    Q_OBJECT

public:
    // Over `history`, which outlives the window (the panel's). The channels in `channel_mask`
    // are shown (all when none), `highlighted` (0..11) drawn on top and wider.
    TrendWindow(const core::History& history, std::uint16_t channel_mask,
                std::optional<int> highlighted, QWidget* parent = nullptr);

    // A reading or a gap went into the history (or the limits changed): redraws when the frame
    // changes.
    void HistoryChanged();
    // The limits whose bands and the alarms whose marks the selected channel's plots draw (the
    // panel's, which outlive the window); null: none.
    void SetAlarms(const core::LimitsConfig* limits, const std::vector<core::AlarmEvent>* alarms);
    // Highlights a channel (showing it), or none.
    void Highlight(std::optional<int> channel);

    // "Save image...": asks for a file name (".png" added when it has no suffix), then writes
    // the window as PNG, or says why it could not. Tests hand in their own question instead of
    // the file dialog; an empty answer saves nothing.
    void SaveImage();
    void SetFileNameQuestion(std::function<QString(QWidget*)> ask) { ask_ = std::move(ask); }
    // Writes the window's picture to `path` as PNG, whole or not at all: empty, or why not (the
    // system's words where it has some). Only a regular file, new or old, is written.
    QString SaveImageTo(const QString& path);

    const core::TrendView& View() const { return view_; }
    TrendCanvas* Canvas() const { return canvas_; }
    QCheckBox* Legend(int channel) const { return legend_[channel]; }
    QComboBox* SpanChooser() const { return span_; }
    QPushButton* FollowButton() const { return follow_; }
    QPushButton* SaveButton() const { return save_; }
    QScrollBar* ScrollBar() const { return scroll_; }
    QLabel* ReadoutTime() const { return time_; }
    // The value under the pointer of series 0..35 (current, voltage, power of channel 1..12).
    QLabel* ReadoutValue(int series) const { return values_[series]; }

private:
    void Controls();
    QGridLayout* MakeLegend();
    void Connect();
    void ShowReadout();
    void ShowFollowing();
    void OnScrollAction(int action);
    void ShowScrollBar();

    core::TrendView view_;
    TrendCanvas* canvas_ = nullptr;
    std::array<QCheckBox*, core::kChannels> legend_{};
    std::array<QLabel*, core::kSeries> values_{};
    QLabel* time_ = nullptr;
    QComboBox* span_ = nullptr;
    QPushButton* follow_ = nullptr;
    QPushButton* save_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    std::function<QString(QWidget*)> ask_;
};

}  // namespace panel
