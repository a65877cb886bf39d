// SPDX-License-Identifier: MIT
// The Windows window itself, under Wine on a virtual display of the test's own, against the
// simulator on COM2 of a private prefix: driven from another Windows process as a test tool on
// Windows would (tests/win/panel_driver.cpp), and checked by what it shows and by the frames the
// simulator received.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/form.h"
#include "core/limits_file.h"
#include "core/trend_view.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/windows/wine_prefix.h"

namespace {

using namespace std::chrono_literals;
using sim_test::FramesIn;
using sim_test::SimProcess;
using windows_test::WinePrefix;
namespace fs = std::filesystem;

const std::string kInit = "02 07 01 00 03";
const std::string kAcc = "02 01 00 00 03";
const std::string kStatus = "02 10 FF FF 03";
const std::string kWarning = "LED Driver 의 연결상태를 확인해 주십시요.";

std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls `done` every 50 ms until it holds, `limit` at most: Wine and the 200 ms reply windows are
// slow, a loaded machine more so.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::size_t Count(const std::vector<std::string>& frames, const std::string& frame) {
    return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), frame));
}

// ledpanel.exe under Wine on the test's display, and the driver that works its window.
class Panel {
public:
    Panel(const WinePrefix& wine, const std::string& display, const fs::path& dir,
          const std::vector<std::string>& args = {})
        : out_(dir / ("panel" + std::to_string(++started_) + ".out")),
          err_(dir / ("panel" + std::to_string(started_) + ".err")),
          driver_err_(dir / ("driver" + std::to_string(started_) + ".err")),
          panel_(PanelLaunch(wine, display, args)),
          driver_(DriverLaunch(wine, display, driver_err_)) {}

    // The driver's answer to `command`; when there is none, what the driver said on its way out.
    std::string ask(const std::string& command) {
        const std::optional<std::string> answer = driver_.write(command + "\n")
                                                      ? driver_.line(90s)
                                                      : std::nullopt;  // the first waits for Wine
        if (answer) return *answer;
        const std::optional<int> status = driver_.wait_for(1s);
        return "(no answer; the driver " +
               (status ? "ended with " + std::to_string(*status) : "runs") + ": " +
               Slurp(driver_err_) + ")";
    }

    // The panel's exit status once it has ended, a minute at most.
    std::optional<int> exit_status() { return panel_.wait_for(60s); }
    std::string err() const { return Slurp(err_); }
    std::string out() const { return Slurp(out_); }

private:
    test_support::Launch PanelLaunch(const WinePrefix& wine, const std::string& display,
                                     const std::vector<std::string>& args) const {
        std::vector<std::string> argv{windows_test::required_env("LEDPANEL_WIN_EXE")};
        argv.insert(argv.end(), args.begin(), args.end());
        test_support::Launch l = wine.launch(argv);
        l.env = {{"DISPLAY", display}};
        l.stdout_file = out_.string();
        l.stderr_file = err_.string();
        return l;
    }
    static test_support::Launch DriverLaunch(const WinePrefix& wine, const std::string& display,
                                             const fs::path& err) {
        test_support::Launch l = wine.launch({windows_test::required_env("LEDPANEL_PANEL_DRIVER")});
        l.env = {{"DISPLAY", display}};
        l.stdin_pipe = true;
        l.stderr_file = err.string();
        return l;
    }

    static inline int started_ = 0;  // each run's streams in files of their own
    fs::path out_, err_, driver_err_;
    test_support::Process panel_;
    test_support::Process driver_;
};

class WindowTest : public ::testing::Test {
protected:
    // The prefix's Wine server and its services up before the panel and the driver start side
    // by side, so that neither is the one to start them; on the test's display, which Wine's
    // desktop takes from the program that starts it.
    void SetUp() override { ASSERT_TRUE(StartWine()); }
    bool StartWine() {
        test_support::Launch start = wine_.launch({});
        start.env = {{"DISPLAY", display_.name()}};
        return test_support::run(start).status == 0;
    }

    // The simulator, its terminal at a link in the test's folder, on COM`port` of the prefix.
    std::unique_ptr<SimProcess> StartSim(std::vector<std::string> args, int port = 2) {
        const std::string link = (dir_ / "ttyLED").string();
        args.insert(args.begin(), {"--link", link});
        auto sim = std::make_unique<SimProcess>(args);
        wine_.link_com(port, link);
        return sim;
    }

    test_support::TempDir dir_{"window"};
    test_support::VirtualDisplay display_;
    WinePrefix wine_;
};

TEST_F(WindowTest, SetupStartCaptionsABadBiasStopAndCloseOnTheSimulator) {
    const auto sim = StartSim({"--set", "1=350,3312,1159", "--set", "3=20,2950,59"});
    const auto frames = [&] { return FramesIn(sim->log()); };
    Panel panel(wine_, display_.name(), dir_.path());
    ASSERT_EQ(panel.ask("window"), "ok");
    EXPECT_TRUE(Eventually([&] { return Count(frames(), kInit) == 1; })) << sim->log();
    EXPECT_EQ(panel.ask("text Label_Current1"), "21.4");

    // Setup, ACC and 100: acknowledged, and nothing to say.
    panel.ask("click Button1");
    ASSERT_TRUE(Eventually([&] { return Count(frames(), "02 03 64 00 03") == 1; })) << sim->log();
    std::this_thread::sleep_for(1s);  // the acknowledgement is in, a warning would be up
    EXPECT_EQ(panel.ask("boxes"), "0");
    EXPECT_EQ(frames(), (std::vector<std::string>{kInit, kAcc, "02 03 64 00 03"}));

    // A method typed in another case names no item, which means APC; the item chosen, ACC again.
    panel.ask("settext ComboBox2 acc");
    panel.ask("settext Edit1 $FA");
    panel.ask("click Button1");
    ASSERT_TRUE(Eventually([&] { return Count(frames(), "02 05 FA 00 03") == 1; })) << sim->log();
    panel.ask("select ComboBox2 0");
    panel.ask("click Button1");
    ASSERT_TRUE(Eventually([&] { return Count(frames(), "02 03 FA 00 03") == 1; })) << sim->log();
    const std::vector<std::string> setups = frames();
    EXPECT_EQ(
        std::vector<std::string>(setups.begin() + 3, setups.end()),
        (std::vector<std::string>{"02 01 01 00 03", "02 05 FA 00 03", kAcc, "02 03 FA 00 03"}));

    // Start with channels 1 and 3, then the poll.
    panel.ask("click Select1");
    panel.ask("click Select3");
    EXPECT_EQ(panel.ask("checked Select3"), "1");
    panel.ask("click Button2");
    ASSERT_TRUE(Eventually([&] { return Count(frames(), kStatus) >= 2; })) << sim->log();
    EXPECT_EQ(frames()[7], "02 06 05 00 03");

    // The captions follow the device's readings, in their columns' colours.
    EXPECT_TRUE(Eventually([&] { return panel.ask("text Label_Power3") == "59"; }));
    const std::map<std::string, std::string> shown = {
        {"Label_Current1", "350"}, {"Label_Volt1", "3.312"}, {"Label_Power1", "1159"},
        {"Label_Current3", "20"},  {"Label_Volt3", "2.95"},  {"Label_Power3", "59"},
        {"Label_Current2", "0"},   {"Label_Power12", "0"},
    };
    for (const auto& [name, text] : shown) EXPECT_EQ(panel.ask("text " + name), text) << name;
    sim->command("set 1 351 3300 1160");
    EXPECT_TRUE(Eventually([&] { return panel.ask("text Label_Volt1") == "3.3"; }));
    EXPECT_EQ(panel.ask("text Label_Current1"), "351");
    EXPECT_EQ(panel.ask("ink Label_Current1"), "00ff00");
    EXPECT_EQ(panel.ask("ink Label_Volt1"), "00ffff");
    EXPECT_EQ(panel.ask("ink Label_Power1"), "ff0000");

    // A device that stops answering: the captions keep their texts, dimmed, until it is back.
    sim->command("silent on");
    EXPECT_TRUE(Eventually([&] { return panel.ask("ink Label_Current1") == "808080"; }));
    EXPECT_EQ(panel.ask("text Label_Current1"), "351");
    sim->command("silent off");
    EXPECT_TRUE(Eventually([&] { return panel.ask("ink Label_Current1") == "00ff00"; }));

    // A bias that is no number: the standard error display, while the poll goes on under it.
    panel.ask("settext Edit1 abc");
    panel.ask("click Button1");
    EXPECT_EQ(panel.ask("box ledpanel"), "'abc' is not a valid integer value.");
    const std::size_t polls = Count(frames(), kStatus);
    EXPECT_TRUE(Eventually([&] { return Count(frames(), kStatus) >= polls + 2; }))
        << "no poll under the box";
    EXPECT_EQ(panel.ask("ok ledpanel"), "ok");

    // Stop: mask 0, and the poll ends.
    panel.ask("click Button3");
    ASSERT_TRUE(Eventually([&] { return Count(frames(), "02 06 00 00 03") == 1; })) << sim->log();
    std::this_thread::sleep_for(700ms);  // a request already on the line is answered
    const std::vector<std::string> stopped = frames();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(frames(), stopped) << "polled after Stop";

    // Close: the window goes, the program ends with 0, and the device hears nothing more.
    panel.ask("click Button4");
    EXPECT_EQ(panel.ask("gone"), "gone");
    EXPECT_EQ(panel.exit_status(), 0);
    EXPECT_EQ(frames(), stopped);
}

TEST_F(WindowTest, TheWarningOnASilentDeviceAndOnAMissingPortWithItsCause) {
    {
        const auto sim = StartSim({"--silent"});
        Panel panel(wine_, display_.name(), dir_.path());
        ASSERT_EQ(panel.ask("window"), "ok");
        panel.ask("click Button1");
        EXPECT_EQ(panel.ask("box LED Driver Failed"), kWarning);
        EXPECT_EQ(panel.ask("ok LED Driver Failed"), "ok");
        panel.ask("close");  // the close box
        EXPECT_EQ(panel.exit_status(), 0);
    }
    wine_.link_com(2, "");  // no COM2 at all
    Panel panel(wine_, display_.name(), dir_.path());
    ASSERT_EQ(panel.ask("window"), "ok");
    panel.ask("click Button1");
    const std::string cause = "cannot open \\\\.\\COM2: no such device";
    EXPECT_EQ(panel.ask("box LED Driver Failed"), kWarning + "\\n\\n" + cause);
    panel.ask("ok LED Driver Failed");
    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);
    EXPECT_NE(panel.err().find("ledpanel: " + cause + "\n"), std::string::npos) << panel.err();
}

// The form's places and texts at a density, as core/form.h has them (and panel/Unit1.ui).
void ExpectTheForm(Panel& panel, int dpi) {
    const auto scale = [&](int v) { return (v * dpi + 48) / 96; };  // MulDiv's rounding
    EXPECT_EQ(panel.ask("dpi"), std::to_string(dpi));
    for (const core::form::Control& c : core::form::Controls()) {
        const std::string name(c.name);
        const std::string place =
            std::to_string(scale(c.left)) + " " + std::to_string(scale(c.top)) + " " +
            std::to_string(scale(c.width)) + " " + std::to_string(scale(c.height));
        EXPECT_EQ(panel.ask("rect " + name), place) << name;
        const std::string text = c.kind == core::form::Kind::kComboBox
                                     ? std::string(core::form::Items(c.id)[0])
                                     : std::string(c.text);
        EXPECT_EQ(panel.ask("text " + name), text) << name;
    }
}

TEST_F(WindowTest, TheFormAsDrawnCentredWithItsTabOrderAndScaledAt150Percent) {
    std::vector<long> client96(2);
    {
        Panel panel(wine_, display_.name(), dir_.path());
        ASSERT_EQ(panel.ask("window"), "ok");
        ExpectTheForm(panel, 96);
        std::istringstream frame(panel.ask("frame"));
        long width = 0, height = 0;
        frame >> width >> height >> client96[0] >> client96[1];
        EXPECT_EQ(width, core::form::kFormWidth);
        EXPECT_EQ(height, core::form::kFormHeight);
        // Centred on the work area, to the pixel that halving may lose.
        std::istringstream screen(panel.ask("screen"));
        long l, t, r, b, wl, wt, wr, wb;
        screen >> l >> t >> r >> b >> wl >> wt >> wr >> wb;
        EXPECT_LE(std::abs((l + r) - (wl + wr)), 1) << panel.ask("screen");
        EXPECT_LE(std::abs((t + b) - (wt + wb)), 1) << panel.ask("screen");
        EXPECT_EQ(panel.ask("tabs"),
                  "ComboBox1 ComboBox2 Edit1 Button1 Select1 Select2 Select3 Select4 Select5 "
                  "Select6 Select7 "
                  "Select8 Select9 Select10 Select11 Select12 Button2 Button3 Button4 CheckBox13");
        panel.ask("click Button4");
        EXPECT_EQ(panel.exit_status(), 0);
    }
    // 150 %: every place scaled, the client area the same shape. Wine reads the density when
    // its server starts.
    test_support::run(wine_.launch({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                    "/t", "REG_DWORD", "/d", "144", "/f"}));
    for (const char* how : {"-k", "-w"}) {
        test_support::run(
            test_support::Launch({"/usr/bin/wineserver", how}, {{"WINEPREFIX", wine_.path()}}));
    }
    ASSERT_TRUE(StartWine());
    Panel panel(wine_, display_.name(), dir_.path());
    ASSERT_EQ(panel.ask("window"), "ok");
    ExpectTheForm(panel, 144);
    std::istringstream frame(panel.ask("frame"));
    long width = 0, height = 0, client_width = 0, client_height = 0;
    frame >> width >> height >> client_width >> client_height;
    EXPECT_EQ(client_width, (client96[0] * 3 + 1) / 2);
    EXPECT_EQ(client_height, (client96[1] * 3 + 1) / 2);
    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);
}

// The program's command line, answered on the standard streams when there is nothing to show:
// a program without a console writes to the handles it was given.
TEST_F(WindowTest, HelpVersionAndUsageErrorsOnTheStandardStreamsWithTheirStatus) {
    const std::string version = windows_test::required_env("LEDPANEL_VERSION");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // a part of standard output that must be there ("" for none at all)
        std::string err;  // all of standard error
    } cases[] = {
        {{"--version"}, 0, "ledpanel " + version + "\n", ""},
        {{"--help"}, 0, "Usage: ledpanel [options]\n", ""},
        {{"-p", "COM5", "-h"}, 0, "e.g. COM5", ""},
        {{"--bogus"},
         2,
         "",
         "ledpanel: Unknown option 'bogus'.\nTry 'ledpanel --help' for more information.\n"},
        {{"--platform=windows"},
         2,
         "",
         "ledpanel: Unknown option 'platform'.\nTry 'ledpanel --help' for more information.\n"},
        {{"--port"},
         2,
         "",
         "ledpanel: Missing value after '--port'.\nTry 'ledpanel --help' for more information.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> argv{windows_test::required_env("LEDPANEL_WIN_EXE")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test_support::Launch launch = wine_.launch(argv);
        launch.env = {{"DISPLAY", display_.name()}};
        const test_support::Finished run = test_support::run(launch);
        EXPECT_EQ(run.status, c.status);
        if (c.out.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.err, c.err);
    }
}

// Windows makes some file names devices wherever they stand: a log of those would put its rows on
// the line. COM1 leads to the simulator too, so that a row sent down either port is seen.
TEST_F(WindowTest, AReadingsLogThatCannotBeOpenedIsToldInABoxAndEndsTheProgramWith2) {
    const std::string port2 = "it is serial port 2 on this system";
    const std::string device = "it is a device, not a file";
    const struct {
        std::string log;
        std::string why;  // the end of what is said ("" for the system's words)
    } cases[] = {
        {"COM2", port2},
        {"\\\\.\\com2", port2},
        {"COM2.csv", port2},
        {"Z:\\somewhere\\COM2.csv", port2},
        {"COM2.", port2},
        {"com2.log", port2},
        {"COM1.txt", "it is serial port 1 on this system"},
        {"aux.csv", device},
        {"CON", device},
        {"Z:\\nowhere\\at all\\run.csv", ""},
    };
    const auto sim = StartSim({});
    wine_.link_com(1, (dir_ / "ttyLED").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        Panel panel(wine_, display_.name(), dir_.path(), {"--log", c.log});
        const std::string said = "annot open the readings log '" + c.log + "': " + c.why;
        const std::string box = panel.ask("box ledpanel");
        EXPECT_EQ(box.rfind("C" + said, 0), 0u) << box;
        if (!c.why.empty()) {
            EXPECT_EQ(box, "C" + said + ".");
        }
        EXPECT_EQ(panel.ask("ok ledpanel"), "ok");
        EXPECT_EQ(panel.exit_status(), 2);
        EXPECT_EQ(panel.err().rfind("ledpanel: c" + said, 0), 0u) << panel.err();
    }
    EXPECT_EQ(FramesIn(sim->log()), std::vector<std::string>{}) << "the port was written to";
}

// A port is COMn or \\.\COMn: the system reaches COM2 by other spellings too, which would pass
// the claim that keeps a second panel off a held port, and a device that is no port at all
// would be opened read-write at every exchange.
TEST_F(WindowTest, APortNamedOtherwiseThanComNIsAUsageErrorAndNothingIsSent) {
    const auto sim = StartSim({});
    const std::string exe = windows_test::required_env("LEDPANEL_WIN_EXE");
    const std::string usage =
        " is not a serial port: give COMn or \\\\.\\COMn, n from 1 to 255.\n"
        "Try 'ledpanel --help' for more information.\n";
    const struct {
        std::vector<std::string> args;
        std::string variable;  // LEDPANEL_COM2
        std::string err;       // the start of standard error
    } cases[] = {
        {{"--port", "COM2:"}, "", "'COM2:'"},
        {{"--port", "\\\\?\\COM2"}, "", "'\\\\?\\COM2'"},
        {{"--port", "COM2 "}, "", "'COM2 '"},
        {{"--port", "COM2.txt"}, "", "'COM2.txt'"},
        {{"-p", "COM2."}, "", "'COM2.'"},
        {{"--port=com02"}, "", "'com02'"},
        {{"--port", "COM256"}, "", "'COM256'"},
        {{"--port", "CON"}, "", "'CON'"},
        {{"--port", "\\\\.\\PhysicalDrive0"}, "", "'\\\\.\\PhysicalDrive0'"},
        {{}, "com2:", "'com2:' in LEDPANEL_COM2"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? c.variable : c.args.back());
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test_support::Launch launch = wine_.launch(argv);
        launch.env = {{"DISPLAY", display_.name()}, {"LEDPANEL_COM2", c.variable}};
        const fs::path err = dir_ / ("port" + std::to_string(++n) + ".err");
        launch.stderr_file = err.string();
        launch.stdout_file = (dir_ / "port.out").string();
        test_support::Process panel(launch);
        EXPECT_EQ(panel.wait_for(60s), 2);
        EXPECT_EQ(Slurp(err), "ledpanel: " + c.err + usage);
    }
    EXPECT_EQ(FramesIn(sim->log()), std::vector<std::string>{}) << "the port was written to";
}

TEST_F(WindowTest, PortAndReadingsLogFromTheCommandLine) {
    const auto sim = StartSim({"--set", "1=350,3312,1159"}, 5);
    const fs::path csv = dir_ / "run.csv";
    Panel panel(wine_, display_.name(), dir_.path(),
                {"--port", "COM5", "--log", "Z:" + csv.string()});
    ASSERT_EQ(panel.ask("window"), "ok");
    panel.ask("click Select1");
    panel.ask("click Button2");
    EXPECT_TRUE(Eventually([&] {
        const std::string rows = Slurp(csv);
        return std::count(rows.begin(), rows.end(), '\n') >= 3;
    })) << Slurp(csv);
    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);

    std::istringstream rows(Slurp(csv));
    std::string header, row;
    std::getline(rows, header);
    EXPECT_EQ(header.rfind("time,current1_mA,voltage1_V,power1_mW,", 0), 0u) << header;
    while (std::getline(rows, row))
        EXPECT_NE(row.find(",350,3.312,1159,"), std::string::npos) << row;
    EXPECT_EQ(Count(FramesIn(sim->log()), "02 06 01 00 03"), 1u) << "COM5 is not where Start went";
}

// Channel n's colour in the trend (0xRRGGBB, as the driver reads the screen).
std::string ColourOf(int channel) {
    const core::Rgb rgb = core::StyleOf(channel - 1).colour;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", rgb.r, rgb.g, rgb.b);
    return hex;
}

// The rows a colour's lines take in the trend's plots, top to bottom: "top-bottom ..." as the
// driver says it.
struct Rows {
    int top, bottom;
};
std::vector<Rows> LinesOf(Panel& panel, int channel) {
    std::istringstream said(panel.ask("lines " + ColourOf(channel)));
    std::vector<Rows> lines;
    for (std::string run; said >> run;) {
        int top = 0, bottom = 0;
        if (std::sscanf(run.c_str(), "%d-%d", &top, &bottom) == 2) lines.push_back({top, bottom});
    }
    return lines;
}

// One line in each of the three plots for both channels, `upper`'s above `lower`'s each time.
bool Above(Panel& panel, int upper, int lower) {
    const std::vector<Rows> a = LinesOf(panel, upper), b = LinesOf(panel, lower);
    if (a.size() != 3 || b.size() != 3) return false;
    for (std::size_t plot = 0; plot < 3; ++plot) {
        if (a[plot].bottom >= b[plot].top) return false;
        if (plot + 1 < 3 && b[plot].bottom >= a[plot + 1].top) return false;
    }
    return true;
}

// The highlighted channel's lines are drawn wider than the others'.
bool Wider(Panel& panel, int highlighted, int other) {
    const std::vector<Rows> a = LinesOf(panel, highlighted), b = LinesOf(panel, other);
    if (a.size() != 3 || b.size() != 3) return false;
    for (std::size_t plot = 0; plot < 3; ++plot) {
        if (a[plot].bottom - a[plot].top <= b[plot].bottom - b[plot].top) return false;
    }
    return true;
}

TEST_F(WindowTest, TheTrendOpensByCtrlTTheMenuADoubleClickAndTheOption) {
    const auto sim = StartSim({"--set", "1=350,3312,1159", "--set", "3=20,2950,59"});
    const auto frames = [&] { return FramesIn(sim->log()); };
    {
        Panel panel(wine_, display_.name(), dir_.path());
        ASSERT_EQ(panel.ask("window"), "ok");
        panel.ask("click Select1");
        panel.ask("click Select3");
        panel.ask("click Button2");
        ASSERT_TRUE(Eventually([&] { return Count(frames(), kStatus) >= 2; })) << sim->log();
        EXPECT_EQ(panel.ask("trends"), "0");

        // Ctrl+T typed while a text box has the keyboard; the started channels shown.
        EXPECT_EQ(panel.ask("press Edit1"), "ok");
        EXPECT_EQ(panel.ask("ctrl t"), "ok");
        ASSERT_EQ(panel.ask("trend"), "ok");
        EXPECT_EQ(panel.ask("text Edit1"), "100");
        for (const auto& [box, checked] : std::map<std::string, std::string>{
                 {"Trend.Show1", "1"}, {"Trend.Show2", "0"}, {"Trend.Show3", "1"}}) {
            EXPECT_EQ(panel.ask("checked " + box), checked) << box;
        }
        // Closed, it leaves the panel as it was: polling, and nothing else said to the device.
        const std::size_t before = frames().size();
        EXPECT_EQ(panel.ask("shut"), "gone");
        ASSERT_TRUE(Eventually([&] { return frames().size() >= before + 2; })) << sim->log();
        const std::vector<std::string> after = frames();
        for (std::size_t i = before; i < after.size(); ++i) EXPECT_EQ(after[i], kStatus) << i;
        EXPECT_EQ(panel.ask("text Label_Current1"), "350");

        // The right-click menu's "Trend...", chosen by its mnemonic; Ctrl+W closes it.
        EXPECT_EQ(panel.ask("menu Label31 t"), "ok");
        EXPECT_EQ(panel.ask("trend"), "ok");
        EXPECT_EQ(panel.ask("press Trend.Span"), "ok");
        EXPECT_EQ(panel.ask("ctrl w Trend"), "ok");
        EXPECT_TRUE(Eventually([&] { return panel.ask("trends") == "0"; }));

        // A double-click on "Channel #3": that channel's lines on top and wider; another
        // double-click raises the same window with its own channel highlighted.
        panel.ask("dblclick Panel3");
        ASSERT_EQ(panel.ask("trend"), "ok");
        EXPECT_TRUE(Eventually([&] { return Wider(panel, 3, 1); }))
            << panel.ask("lines " + ColourOf(3)) << " / " << panel.ask("lines " + ColourOf(1));
        panel.ask("dblclick Panel1");
        EXPECT_TRUE(Eventually([&] { return Wider(panel, 1, 3); }))
            << panel.ask("lines " + ColourOf(1)) << " / " << panel.ask("lines " + ColourOf(3));
        EXPECT_EQ(panel.ask("trends"), "1");

        // The panel closes as ever with the trend open, which goes with it.
        panel.ask("click Button4");
        EXPECT_EQ(panel.ask("gone"), "gone");
        EXPECT_EQ(panel.exit_status(), 0);
    }
    // --trend: open at start, with every channel shown while none is started.
    Panel panel(wine_, display_.name(), dir_.path(), {"--trend"});
    ASSERT_EQ(panel.ask("window"), "ok");
    ASSERT_EQ(panel.ask("trend"), "ok");
    EXPECT_EQ(panel.ask("checked Trend.Show1"), "1");
    EXPECT_EQ(panel.ask("checked Trend.Show12"), "1");
    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);
}

TEST_F(WindowTest, TheTrendDrawsEachShownChannelWhereItsReadingsAreAndSavesItsPicture) {
    const auto sim = StartSim({"--set", "1=350,3312,1159", "--set", "3=20,2950,59"});
    Panel panel(wine_, display_.name(), dir_.path());
    ASSERT_EQ(panel.ask("window"), "ok");
    panel.ask("click Select1");
    panel.ask("click Select3");
    panel.ask("click Button2");
    ASSERT_TRUE(Eventually([&] { return Count(FramesIn(sim->log()), kStatus) >= 2; }))
        << sim->log();
    ASSERT_EQ(panel.ask("menu Label31 t"), "ok");
    ASSERT_EQ(panel.ask("trend"), "ok");
    panel.ask("select Trend.Span 3");  // the whole run, across the plots

    // Channel 1 (350 mA, 3.312 V, 1159 mW) above channel 3 (20 mA, 2.95 V, 59 mW) in each
    // plot; channel 2 was never started and is not shown.
    EXPECT_TRUE(Eventually([&] { return Above(panel, 1, 3); }))
        << panel.ask("lines " + ColourOf(1)) << " / " << panel.ask("lines " + ColourOf(3));
    EXPECT_EQ(panel.ask("lines " + ColourOf(2)), "none");

    // The time and the values under the pointer, in the middle of the run.
    panel.ask("hover Trend.Plots 0.5 0.5");
    EXPECT_TRUE(Eventually([&] { return panel.ask("text Trend.Value1") == "350"; }));
    EXPECT_EQ(panel.ask("text Trend.Value15"), "2.95");  // channel 3's voltage
    EXPECT_EQ(panel.ask("text Trend.Value36"), "0");     // channel 12's power
    EXPECT_NE(panel.ask("text Trend.Time"), "");

    // Hidden, channel 1's colour leaves the plots; channel 2 shown at 0 lies under channel 3.
    panel.ask("click Trend.Show1");
    EXPECT_EQ(panel.ask("checked Trend.Show1"), "0");
    EXPECT_TRUE(Eventually([&] { return panel.ask("lines " + ColourOf(1)) == "none"; }));
    panel.ask("click Trend.Show2");
    EXPECT_TRUE(Eventually([&] { return Above(panel, 3, 2); }))
        << panel.ask("lines " + ColourOf(3)) << " / " << panel.ask("lines " + ColourOf(2));
    EXPECT_EQ(panel.ask("lines " + ColourOf(1)), "none");

    // Save image...: a PNG of the window's client area, with at least as much of channel 3's
    // colour as its plots showed on the screen (its line only grows).
    const long on_screen = std::stol(panel.ask("count " + ColourOf(3)));
    EXPECT_GT(on_screen, 0);
    const fs::path png = dir_ / "trend.png";
    std::string typed = "Z:" + png.string();  // as typed on Windows
    std::replace(typed.begin(), typed.end(), '/', '\\');
    ASSERT_EQ(panel.ask("save " + typed), "ok");
    QImage picture;
    EXPECT_TRUE(Eventually([&] { return picture.load(QString::fromStdString(png.string())); }));
    std::istringstream size(panel.ask("size"));
    int width = 0, height = 0;
    size >> width >> height;
    EXPECT_EQ(picture.width(), width);
    EXPECT_EQ(picture.height(), height);
    const QRgb wanted = 0xFF000000u | std::stoul(ColourOf(3), nullptr, 16);
    long in_picture = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) in_picture += picture.pixel(x, y) == wanted;
    }
    EXPECT_GE(in_picture, on_screen);

    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);
}

// Save image... writes a file on a disk and nothing else: a name the system makes serial port 2
// is refused before a byte goes down the line. A picture takes the place of the old one only
// once it is whole; one that cannot is said in the system's words, and the old one stays.
TEST_F(WindowTest, SaveImageWritesOnlyToAFileOnADiskAndReplacesTheOldPictureWhole) {
    const auto sim = StartSim({});
    Panel panel(wine_, display_.name(), dir_.path());
    ASSERT_EQ(panel.ask("window"), "ok");
    ASSERT_TRUE(Eventually([&] { return Count(FramesIn(sim->log()), kInit) == 1; })) << sim->log();
    ASSERT_EQ(panel.ask("ctrl t"), "ok");
    ASSERT_EQ(panel.ask("trend"), "ok");
    const auto windows = [&](fs::path path) {  // as typed on Windows
        std::string typed = "Z:" + path.string();
        std::replace(typed.begin(), typed.end(), '/', '\\');
        return typed;
    };

    for (const std::string& name :
         {std::string("COM2.png"), std::string("com2"), windows(dir_ / "COM2.png")}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(panel.ask("save " + name), "ok");
        const std::string box = panel.ask("box Save image");
        EXPECT_EQ(box.rfind("The image could not be saved as '", 0), 0u) << box;
        EXPECT_NE(box.find("'.\\n\\nIt is serial port 2 on this system."), std::string::npos)
            << box;
        EXPECT_EQ(panel.ask("ok Save image"), "ok");
    }
    std::this_thread::sleep_for(500ms);  // a write to the port would be in by now
    EXPECT_EQ(FramesIn(sim->log()), std::vector<std::string>{kInit}) << sim->log();

    // An old picture is replaced by a whole one, and nothing else is left in the folder.
    const fs::path pictures = dir_ / "pictures";
    fs::create_directory(pictures);
    const fs::path png = pictures / "trend.png";
    std::ofstream(png) << "the old picture";
    ASSERT_EQ(panel.ask("save " + windows(png)), "ok");
    QImage picture;
    EXPECT_TRUE(Eventually([&] { return picture.load(QString::fromStdString(png.string())); }));
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 1);

    // One another program holds cannot be replaced: it keeps what it held, and the box says why
    // in the system's words.
    std::ofstream(png, std::ios::trunc) << "the old picture";
    ASSERT_EQ(panel.ask("hold " + windows(png)), "ok");
    ASSERT_EQ(panel.ask("save " + windows(png)), "ok");
    const std::string box = panel.ask("box Save image");
    EXPECT_EQ(box.rfind("The image could not be saved as '" + windows(png) + "'.\\n\\n", 0), 0u)
        << box;
    EXPECT_GT(box.size(), ("The image could not be saved as '" + windows(png) + "'.\\n\\n").size());
    EXPECT_EQ(panel.ask("ok Save image"), "ok");
    EXPECT_EQ(panel.ask("release"), "ok");
    EXPECT_TRUE(Slurp(png) == "the old picture") << "the old picture was replaced";
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 1);

    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);
}

// The pointer over the whole run: its line is drawn where the pointer is and nowhere else, and
// once it leaves the plots, the lines beneath are as they were before it came.
TEST_F(WindowTest, TheTrendsPointerLineFollowsThePointerAndLeavesTheLinesAsTheyWere) {
    const auto sim = StartSim({"--set", "1=350,3312,1159", "--set", "3=20,2950,59"});
    Panel panel(wine_, display_.name(), dir_.path());
    ASSERT_EQ(panel.ask("window"), "ok");
    panel.ask("click Select1");
    panel.ask("click Select3");
    panel.ask("click Button2");
    ASSERT_TRUE(Eventually([&] { return Count(FramesIn(sim->log()), kStatus) >= 3; }))
        << sim->log();
    panel.ask("click Button3");  // Stop: no reading redraws the plots meanwhile
    ASSERT_EQ(panel.ask("menu Label31 t"), "ok");
    ASSERT_EQ(panel.ask("trend"), "ok");
    panel.ask("select Trend.Span 3");
    ASSERT_TRUE(Eventually([&] { return Above(panel, 1, 3); }));
    const std::string pointer = "808080";  // core::kPointerColour
    // The window may open under the display's pointer: start with it off the plots.
    panel.ask("hover Trend.Plots 0.01 0.3");
    ASSERT_TRUE(Eventually([&] { return panel.ask("columns " + pointer) == "none"; }))
        << panel.ask("columns " + pointer);
    const std::string lines1 = panel.ask("lines " + ColourOf(1));
    const std::string count1 = panel.ask("count " + ColourOf(1));
    const std::string count3 = panel.ask("count " + ColourOf(3));

    std::istringstream size(panel.ask("rect Trend.Plots"));
    int left = 0, top = 0, width = 0;
    size >> left >> top >> width;
    for (const char* fx : {"0.5", "0.3", "0.8", "0.2", "0.6", "0.4"}) {
        panel.ask(std::string("hover Trend.Plots ") + fx + " 0.3");
    }
    // One line, at 40 % of the plots' width.
    std::string columns;
    EXPECT_TRUE(Eventually([&] {
        columns = panel.ask("columns " + pointer);
        int from = -1, to = -1;
        return std::sscanf(columns.c_str(), "%d-%d", &from, &to) == 2 &&
               columns.find(' ') == std::string::npos && from <= width * 4 / 10 + 2 &&
               to >= width * 4 / 10 - 2 && to - from < 4;
    })) << columns;

    panel.ask("hover Trend.Plots 0.01 0.3");  // on the value labels, left of the plots
    EXPECT_TRUE(Eventually([&] { return panel.ask("columns " + pointer) == "none"; }))
        << panel.ask("columns " + pointer);
    EXPECT_EQ(panel.ask("lines " + ColourOf(1)), lines1);
    EXPECT_EQ(panel.ask("count " + ColourOf(1)), count1);
    EXPECT_EQ(panel.ask("count " + ColourOf(3)), count3);

    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);
}

// The installer, into a Wine prefix of its own (it writes to drive C:): the program, its licence
// and read-me under Program Files, the shortcut in the Start menu, the entry under
// installed programs; the installed program answers; removing it takes all that away again.
TEST(WindowsPackage, TheMsiInstallsAProgramThatAnswersAndUninstallsCleanly) {
    const std::string msi = windows_test::required_env("LEDPANEL_MSI");
    const std::string version = windows_test::required_env("LEDPANEL_VERSION");
    const test_support::TempDir dir("msi");
    const std::string prefix = (dir / "prefix").string();
    const auto wine = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {LEDPANEL_WINE_RUN, "--prefix", prefix});
        return test_support::run(test_support::Launch(std::move(args)));
    };
    const fs::path installed = fs::path(prefix) / "drive_c" / "Program Files" / "ledpanel";
    // In the common Start menu on Windows; Wine's installer puts it in the user's.
    const auto shortcut = [&] {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(prefix) / "drive_c")) {
            const std::string path = entry.path().string();
            if (path.find("/Start Menu/Programs/ledpanel/ledpanel.lnk") != std::string::npos)
                return true;
        }
        return false;
    };
    const std::string uninstall = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

    EXPECT_EQ(wine({"msiexec", "/i", msi, "/qn"}).status, 0);
    // Ours, and beside it the licences of the libraries linked in (OpenSSL's when it has TLS),
    // text for Notepad.
    std::vector<std::string> files{"ledpanel.exe",
                                   "ledpanel-run.exe",
                                   "LICENSE.txt",
                                   "README.txt",
                                   "LICENSE-mosquitto-EPL-2.0.txt",
                                   "LICENSE-mosquitto-EDL-1.0.txt",
                                   "COPYRIGHT-mosquitto.txt"};
    if (windows_test::required_env("LEDPANEL_MOSQUITTO_TLS") == "1") {
        files.insert(files.end(), {"LICENSE-OpenSSL.txt", "COPYRIGHT-OpenSSL.txt"});
    }
    for (const std::string& file : files) {
        EXPECT_TRUE(fs::exists(installed / file)) << file;
    }
    std::ifstream epl(installed / "LICENSE-mosquitto-EPL-2.0.txt");
    std::string first;
    std::getline(epl, first);
    EXPECT_EQ(first, "Eclipse Public License - v 2.0\r");
    EXPECT_TRUE(shortcut());
    const std::string entries = wine({"reg", "query", uninstall, "/s"}).out;
    EXPECT_NE(entries.find("DisplayName    REG_SZ    ledpanel"), std::string::npos) << entries;
    EXPECT_NE(entries.find("DisplayVersion    REG_SZ    " + version), std::string::npos) << entries;
    const test_support::Finished answered =
        wine({"C:\\Program Files\\ledpanel\\ledpanel.exe", "--version"});
    EXPECT_EQ(answered.status, 0);
    EXPECT_EQ(answered.out, "ledpanel " + version + "\n");
    // The console runner beside it; its line may end the console's way.
    const test_support::Finished runner =
        wine({"C:\\Program Files\\ledpanel\\ledpanel-run.exe", "--version"});
    EXPECT_EQ(runner.status, 0);
    EXPECT_EQ(runner.out.substr(0, runner.out.find_first_of("\r\n")), "ledpanel-run " + version)
        << runner.out;

    EXPECT_EQ(wine({"msiexec", "/x", msi, "/qn"}).status, 0);
    EXPECT_FALSE(fs::exists(installed / "ledpanel.exe"));
    EXPECT_FALSE(fs::exists(installed / "ledpanel-run.exe"));
    EXPECT_FALSE(fs::exists(installed / "LICENSE-mosquitto-EPL-2.0.txt"));
    EXPECT_FALSE(shortcut());
    EXPECT_EQ(wine({"reg", "query", uninstall, "/s"}).out.find("DisplayName    REG_SZ    ledpanel"),
              std::string::npos);
    test_support::run(
        test_support::Launch({"/usr/bin/wineserver", "-k"}, {{"WINEPREFIX", prefix}}));
}

// A "Channel #n" panel's face as the driver reads it from the screen.
std::string Hex(const core::form::Rgb& rgb) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
    return hex;
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

TEST_F(WindowTest, AChannelInAlarmIsAmberOrRedUntilAcknowledgedAndAFailSwitchesOffWhenAsked) {
    const fs::path limits = dir_ / "limits.toml";
    WriteFile(limits,
              "[channel.3]\n"
              "current_mA = { low = 300, high = 400, warn_low = 330, warn_high = 370 }\n"
              "[channel.4]\n"
              "current_mA = { low = 300, high = 400 }\n"
              "switch_off = true\n");
    // The simulator's LEDs as the bias drives them, within a milliampere.
    const auto sim = StartSim({});
    const auto frames = [&] { return FramesIn(sim->log()); };
    Panel panel(wine_, display_.name(), dir_.path(), {"--limits", "Z:" + limits.string()});
    ASSERT_EQ(panel.ask("window"), "ok");
    const auto bias = [&](const std::string& ma) {
        panel.ask("settext Edit1 " + ma);
        panel.ask("click Button1");
    };
    bias("350");
    panel.ask("click Select3");
    panel.ask("click Select4");
    panel.ask("click Button2");
    const auto current3 = [&] { return std::atoi(panel.ask("text Label_Current3").c_str()); };
    ASSERT_TRUE(Eventually([&] { return current3() > 340; })) << panel.ask("text Label_Current3");
    const std::string normal = panel.ask("fill Panel2");
    const std::string amber = Hex(core::form::kAlarmWarningColour);
    const std::string red = Hex(core::form::kAlarmFailColour);
    ASSERT_NE(normal, amber);
    ASSERT_NE(normal, red);
    EXPECT_EQ(panel.ask("fill Panel3"), normal);
    // The value fields keep their colours whatever the panel beside them shows.
    const auto values_as_ever = [&] {
        EXPECT_EQ(panel.ask("ink Label_Current3"), "00ff00");
        EXPECT_EQ(panel.ask("ink Label_Volt3"), "00ffff");
        EXPECT_EQ(panel.ask("ink Label_Power3"), "ff0000");
    };

    // Inside the fail band, below the warning band's: amber while it lasts (not latched).
    bias("320");
    EXPECT_TRUE(Eventually([&] { return panel.ask("fill Panel3") == amber; }))
        << panel.ask("fill Panel3");
    values_as_ever();
    bias("350");
    EXPECT_TRUE(Eventually([&] { return panel.ask("fill Panel3") == normal; }))
        << panel.ask("fill Panel3");

    sim->command("open 3");
    EXPECT_TRUE(Eventually([&] { return panel.ask("fill Panel3") == red; }))
        << panel.ask("fill Panel3");
    EXPECT_EQ(panel.ask("text Label_Current3"), "0");
    values_as_ever();
    EXPECT_EQ(panel.ask("fill Panel2"), normal);
    EXPECT_TRUE(Eventually([&] {
        return panel.err().find("ledpanel: channel 3 current 0 mA below 300 mA: fail\n") !=
               std::string::npos;
    })) << panel.err();

    // Back inside, the fail stays (latched) until acknowledged: Ctrl+K, then the menu's entry.
    sim->command("heal 3");
    ASSERT_TRUE(Eventually([&] { return current3() > 340; }));
    std::this_thread::sleep_for(1s);  // two polls more
    EXPECT_EQ(panel.ask("fill Panel3"), red);
    EXPECT_EQ(panel.ask("ctrl k"), "ok");
    EXPECT_TRUE(Eventually([&] { return panel.ask("fill Panel3") == normal; }))
        << panel.ask("fill Panel3");
    sim->command("open 3");
    EXPECT_TRUE(Eventually([&] { return panel.ask("fill Panel3") == red; }));
    sim->command("heal 3");
    EXPECT_TRUE(Eventually([&] { return current3() > 340; }));
    EXPECT_EQ(panel.ask("menu Label31 a"), "ok");
    EXPECT_TRUE(Eventually([&] { return panel.ask("fill Panel3") == normal; }))
        << panel.ask("fill Panel3");

    // Channel 4 asks to be switched off: its box is unticked, and the device told so.
    EXPECT_EQ(panel.ask("checked Select4"), "1");
    sim->command("open 4");
    EXPECT_TRUE(Eventually([&] { return panel.ask("checked Select4") == "0"; }));
    EXPECT_TRUE(Eventually([&] { return Count(frames(), "02 06 04 00 03") == 1; })) << sim->log();
    EXPECT_EQ(panel.ask("checked Select3"), "1");
    EXPECT_EQ(panel.ask("boxes"), "0");  // the run goes on: nothing to press

    // Its fail not acknowledged, Start leaves it off and says why in the status line.
    panel.ask("click Select4");
    panel.ask("click Button2");
    const std::string why =
        "channel 4 is switched off by its limits until its alarm is acknowledged";
    EXPECT_TRUE(Eventually([&] { return panel.ask("text StatusLine") == why; }))
        << panel.ask("text StatusLine");
    EXPECT_EQ(panel.ask("checked Select4"), "0");
    EXPECT_NE(panel.err().find("ledpanel: " + why + "\n"), std::string::npos) << panel.err();
    EXPECT_TRUE(Eventually([&] { return Count(frames(), "02 06 04 00 03") == 2; }))
        << "Start never sent the mask without channel 4: " << sim->log();
    EXPECT_EQ(panel.ask("boxes"), "0");

    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);
}

TEST_F(WindowTest, TheLimitsDialogSavesAFileThatReadsBackTheSameAndABadCellKeepsItOpen) {
    const fs::path limits = dir_ / "limits.toml";
    WriteFile(limits,
              "# the bench's limits\n"
              "[channel.3]\n"
              "current_mA = { low = 300, high = 400 }\n");
    const auto sim = StartSim({});
    Panel panel(wine_, display_.name(), dir_.path(), {"--limits", "Z:" + limits.string()});
    ASSERT_EQ(panel.ask("window"), "ok");
    EXPECT_EQ(panel.ask("ctrl l"), "ok");
    ASSERT_EQ(panel.ask("limits"), "ok");
    EXPECT_EQ(panel.ask("text Limits.3.0"), "300");
    EXPECT_EQ(panel.ask("text Limits.3.1"), "400");
    EXPECT_EQ(panel.ask("text Limits.1.0"), "");
    const std::string note = panel.ask("text Limits.Note");
    EXPECT_NE(note.find(limits.filename().string()), std::string::npos) << note;
    EXPECT_NE(note.find("not kept"), std::string::npos) << note;

    // A cell that is not a number: said in a box, and the dialog stays with what was typed.
    panel.ask("settext Limits.3.1 abc");
    panel.ask("click Limits.Save");
    const std::string said = panel.ask("box Limits not saved");
    EXPECT_NE(said.find("channel 3"), std::string::npos) << said;
    EXPECT_NE(said.find("abc"), std::string::npos) << said;
    EXPECT_EQ(panel.ask("ok Limits not saved"), "ok");
    EXPECT_EQ(panel.ask("shown"), "1");
    EXPECT_EQ(panel.ask("text Limits.3.1"), "abc");
    EXPECT_EQ(Slurp(limits).find("# the bench's limits"), 0u) << "the file was written";

    // Channel 3's row to every row, channel 5's voltage and switch-off, the beep; Enter saves.
    panel.ask("settext Limits.3.1 410");
    EXPECT_EQ(panel.ask("press Limits.3.0"), "ok");
    panel.ask("click Limits.Apply");
    EXPECT_EQ(panel.ask("text Limits.1.0"), "300");
    EXPECT_EQ(panel.ask("text Limits.12.1"), "410");
    panel.ask("settext Limits.5.4 2.5");
    panel.ask("settext Limits.5.5 3.6");
    panel.ask("click Limits.5.13");
    panel.ask("click Limits.Beep");
    EXPECT_EQ(panel.ask("press Limits.5.5"), "ok");
    EXPECT_EQ(panel.ask("key enter"), "ok");
    EXPECT_TRUE(Eventually([&] { return panel.ask("shown") == "0"; }));

    std::string each_channel;
    for (int n = 1; n <= core::kChannels; ++n) {
        each_channel +=
            "[channel." + std::to_string(n) + "]\ncurrent_mA = { low = 300, high = 410 }\n";
        if (n == 5) each_channel += "voltage_V = { low = 2.5, high = 3.6 }\nswitch_off = true\n";
    }
    const core::LimitsRead expected = core::ParseLimits("beep = true\n" + each_channel, "expected");
    const core::LimitsRead saved = core::ReadLimitsFile(limits.string());
    ASSERT_TRUE(std::holds_alternative<core::LimitsSetting>(expected));
    ASSERT_TRUE(std::holds_alternative<core::LimitsSetting>(saved))
        << std::get<core::LimitsFileError>(saved).Text() << "\n"
        << Slurp(limits);
    EXPECT_EQ(core::LimitsFileText(std::get<core::LimitsSetting>(saved)),
              core::LimitsFileText(std::get<core::LimitsSetting>(expected)));
    EXPECT_EQ(Slurp(limits).find("# the bench's limits"), std::string::npos);

    // Opened again it shows the limits in force; Esc leaves them and the file as they are.
    const std::string file = Slurp(limits);
    EXPECT_EQ(panel.ask("ctrl l"), "ok");
    ASSERT_EQ(panel.ask("limits"), "ok");
    EXPECT_EQ(panel.ask("text Limits.5.4"), "2.5");
    EXPECT_EQ(panel.ask("checked Limits.5.13"), "1");
    EXPECT_EQ(panel.ask("checked Limits.Beep"), "1");
    panel.ask("settext Limits.5.4 1");
    EXPECT_EQ(panel.ask("press Limits.5.4"), "ok");
    EXPECT_EQ(panel.ask("key esc"), "ok");
    EXPECT_TRUE(Eventually([&] { return panel.ask("shown") == "0"; }));
    EXPECT_EQ(Slurp(limits), file);

    panel.ask("click Button4");
    EXPECT_EQ(panel.exit_status(), 0);
}

}  // namespace
