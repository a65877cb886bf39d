// SPDX-License-Identifier: MIT
#include "bench/alarm_probe.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "bench/window_probe.h"
#include "core/form.h"
#include "panel/Unit1.h"
#include "panel/form_look.h"

namespace bench {
namespace {

const char* NameOf(core::AlarmLevel level) {
    switch (level) {
        case core::AlarmLevel::kWarning:
            return "warning";
        case core::AlarmLevel::kFail:
            return "fail";
        case core::AlarmLevel::kOk:
            break;
    }
    return "ok";
}

// The share of the panel's pixels in `colour`.
double ShareIn(const QImage& image, QColor colour) {
    long hits = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            hits += image.pixelColor(x, y).rgb() == colour.rgb();
    }
    const long all = static_cast<long>(image.width()) * image.height();
    return all > 0 ? static_cast<double>(hits) / static_cast<double>(all) : 0;
}

}  // namespace

AlarmProbe::AlarmProbe(TForm1& form, int channel)
    : QObject(&form),
      form_(form),
      channel_(channel),
      panel_(form.findChild<QLabel*>(QStringLiteral("Panel%1").arg(channel))) {
    if (panel_ != nullptr) panel_->installEventFilter(this);
}

bool AlarmProbe::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Paint || grabbing_ || pending_) return false;
    const core::AlarmLevel level =
        form_.Core().Alarms().channels[static_cast<std::size_t>(channel_ - 1)].level;
    if (level != shown_) {
        // This paint draws the new verdict; it is on screen when the paint is over.
        pending_ = true;
        QTimer::singleShot(0, this, [this, level] { Painted(level); });
    }
    return false;
}

void AlarmProbe::Painted(core::AlarmLevel level) {
    const auto painted = std::chrono::system_clock::now();
    pending_ = false;
    shown_ = level;
    // The reading that brought the verdict: the channel's latest event, which carries its time.
    std::chrono::system_clock::time_point reading{};
    for (const core::AlarmEvent& e : form_.Core().AlarmHistory()) {
        if (e.channel == channel_) reading = e.wall;
    }
    grabbing_ = true;
    const QImage image = panel_->grab().toImage();
    grabbing_ = false;
    // A panel in alarm is mostly its face colour; one without has none of the alarm colours.
    const double fail = ShareIn(image, panel::Colour(core::form::kAlarmFailColour));
    const double warning = ShareIn(image, panel::Colour(core::form::kAlarmWarningColour));
    const bool shown = level == core::AlarmLevel::kFail      ? fail > 0.5
                       : level == core::AlarmLevel::kWarning ? warning > 0.5
                                                             : fail == 0 && warning == 0;
    const long long latency_us =
        std::chrono::duration_cast<std::chrono::microseconds>(painted - reading).count();
    char line[96];
    std::snprintf(line, sizeof line, "alarm %s %lld %s", NameOf(level), latency_us,
                  shown ? "shown" : "not-shown");
    report(line);
}

}  // namespace bench
