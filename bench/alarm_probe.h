// SPDX-License-Identifier: MIT
// For the benchmark runner: how long after the reading that changes a channel's verdict its
// "Channel #n" panel is painted showing it. Each time the panel is repainted with a verdict it
// did not show before, the probe waits for the paint to finish (the next turn of the event
// loop), checks the panel's pixels show the verdict's colour, and prints one line:
//   alarm LEVEL LATENCY_US SHOWN
// LEVEL: ok, warning or fail; LATENCY_US: from the wall time of the reading that raised or cleared
// the channel's alarm (the event's time, which is the reading's) to the end of that paint;
// SHOWN: "shown" when the grab has the verdict's colour, "not-shown" otherwise.
#pragma once

#include <QColor>
#include <QObject>

#include "core/limits.h"

class QLabel;
class TForm1;

namespace bench {

class AlarmProbe : public QObject {
public:
    AlarmProbe(TForm1& form, int channel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Painted(core::AlarmLevel level);

    TForm1& form_;
    int channel_;
    QLabel* panel_ = nullptr;
    core::AlarmLevel shown_ = core::AlarmLevel::kOk;
    bool pending_ = false;   // a paint with a new verdict is being finished
    bool grabbing_ = false;  // our own grab paints the panel too
};

}  // namespace bench
