// SPDX-License-Identifier: MIT
// The panel on the recording serial line: the fixture and helpers the panel tests share.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "panel/Unit1.h"
#include "tests/support/fake_serial.h"

namespace paneltest {

using fake::Bytes;

inline Bytes Frame(std::uint8_t code, std::uint8_t low, std::uint8_t high) {
    return {0x02, code, low, high, 0x03};
}
inline const Bytes kStatusRequest = Frame(0x10, 0xFF, 0xFF);

inline const QString kWarning = QString::fromUtf8("LED Driver 의 연결상태를 확인해 주십시요.");

inline int Count(const std::vector<Bytes>& frames, const Bytes& which) {
    return static_cast<int>(std::count(frames.begin(), frames.end(), which));
}

// True when the calls are whole exchanges one after another: flush, write, pause, input
// count, then a read or a flush. Two exchanges interleaving would break the pattern.
inline bool WholeExchanges(const std::vector<std::string>& ops) {
    std::size_t i = 0;
    while (i < ops.size()) {
        const std::vector<std::string> head = {"flush", "write", "pause", "input_count"};
        for (const std::string& op : head) {
            if (i >= ops.size() || ops[i++] != op) return false;
        }
        if (i < ops.size() && ops[i] == "read") {
            ++i;
        } else if (i < ops.size() && ops[i] == "flush" &&
                   (i + 1 >= ops.size() || ops[i + 1] != "write")) {
            ++i;
        }
    }
    return true;
}

struct Readings {
    std::int16_t volts[12];     // mV
    std::int16_t currents[12];  // mA
    std::int16_t powers[12];    // mW
};

inline const Readings kReadings = {
    {1000, 12000, 3312, 3300, 5, 0, -5, -1500, 32767, -32768, 1, 999},
    {1000, -5, 0, 350, 32767, -32768, 12, 7, 200, 201, 9999, 12000},
    {3300, 0, -1, 1155, 42, 100, 2000, 30000, 5, 6, 7, 8},
};
inline const char* const kVoltTexts[12] = {"1",      "12",   "3.312",  "3.3",     "0.005", "0",
                                           "-0.005", "-1.5", "32.767", "-32.768", "0.001", "0.999"};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>(line_);
        QObject::connect(form.get(), &TForm1::HandlerFailed,
                         &app::ShowException);  // as the program does
        form->show();
        Settle();
        shown_writes = line().writes();
        line().clear_calls();
    }
    void TearDown() override { form.reset(); }

    fake::SerialLine& line() { return line_; }
    // Waits until the device thread has made every queued exchange and its answers have been
    // delivered (a box an answer opens has been answered too).
    void Settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Core().Busy(); }, 30000));
    }
    void QueueAcks(int count) {
        for (int i = 0; i < count; ++i) line().replies.push_back(fake::ack(0));
    }
    void QueueStatus(int count) {
        for (int i = 0; i < count; ++i) {
            line().replies.push_back(
                fake::status_reply(kReadings.volts, kReadings.currents, kReadings.powers));
        }
    }
    QStringList Captions() const {
        QStringList out;
        for (int n = 1; n <= 12; ++n) {
            for (const char* kind : {"Current", "Volt", "Power"}) {
                out << form->findChild<QLabel*>(QStringLiteral("Label_%1%2").arg(kind).arg(n))
                           ->text();
            }
        }
        return out;
    }

    fake::SerialLine line_;
    std::unique_ptr<TForm1> form;
    std::vector<Bytes> shown_writes;  // what showing the panel sent
};

}  // namespace paneltest
