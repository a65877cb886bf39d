// SPDX-License-Identifier: MIT
// A window for the panel core's tests: it remembers what it was told and answers what it is asked
// from its fields; its loop delivers answers on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/panel.h"
#include "text/error.h"

namespace coretest {

using namespace std::chrono_literals;

// A window that remembers what it was told and answers what it is asked from its fields.
class FakeView final : public core::PanelView {
public:
    std::array<bool, 12> checked{};
    int method = 0;
    std::string bias = "100";
    std::string decimal_point = ".";
    bool polling = false;

    std::vector<core::Captions> shown;
    std::vector<std::string> warnings;  // each warning's cause line
    std::vector<std::string> log_reports;
    std::vector<std::string> closing_reports;
    std::vector<std::string> errors;  // what reached the error display
    // Runs while a warning is up, as a window's modal loop would go on delivering answers.
    std::function<void()> while_warning;
    std::vector<core::AlarmDisplay> alarms;  // each change of the verdicts
    std::vector<std::string> told;           // each alarm's line
    int beeps = 0;
    std::vector<int> unticked;
    std::vector<std::string> notices;  // each line for the status line
    // Thrown by the next ShowCaptions.
    bool fail_next_captions = false;

    bool ChannelChecked(int index) const override { return checked[index]; }
    int MethodIndex() const override { return method; }
    std::string BiasText() const override { return bias; }
    std::string DecimalPoint() const override { return decimal_point; }
    void ShowCaptions(const core::Captions& captions) override {
        if (fail_next_captions) {
            fail_next_captions = false;
            throw text::Error("captions failed");
        }
        shown.push_back(captions);
    }
    void SetPolling(bool on) override { polling = on; }
    bool Polling() const override { return polling; }
    void ShowSetupWarning(const std::string& cause) override {
        warnings.push_back(cause);
        if (while_warning) while_warning();
    }
    void ShowLogReport(const core::LogReport& report) override {
        log_reports.push_back(report.line);
    }
    void ShowClosingReport(const core::LogReport& report) override {
        closing_reports.push_back(report.line);
    }
    void ShowError(std::exception_ptr error) override {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    }
    void ShowAlarms(const core::AlarmDisplay& display) override { alarms.push_back(display); }
    void TellAlarm(const std::string& line, bool beep) override {
        told.push_back(line);
        beeps += beep ? 1 : 0;
    }
    void UntickChannel(int index) override {
        checked[static_cast<std::size_t>(index)] = false;
        unticked.push_back(index);
    }
    void ShowNotice(const std::string& line) override { notices.push_back(line); }
    void WakeFromDevice() override {
        const std::lock_guard lock(mutex_);
        woken_ = true;
        woken_on_.push_back(std::this_thread::get_id());
        wake_.notify_one();
    }

    // The window's loop: waits for the device's hook and delivers, until nothing is outstanding.
    void Settle(core::Panel& panel) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;  // a loaded machine
        while (std::chrono::steady_clock::now() < give_up) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, 20ms, [&] { return woken_; });
                woken_ = false;
            }
            panel.Deliver();
            if (!panel.Busy()) return;
        }
        ADD_FAILURE() << "the device thread never settled";
    }
    std::vector<std::thread::id> WokenOn() {
        const std::lock_guard lock(mutex_);
        return woken_on_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::vector<std::thread::id> woken_on_;
};

}  // namespace coretest
