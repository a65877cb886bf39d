// SPDX-License-Identifier: MIT
// The program as the command line puts it together, against ledpanel-sim: --port, the readings
// log end to end, the built program started as a user might, and what it answers without a
// display or with one it cannot reach.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "core/readings_log.h"
#include "core/standard_lines.h"
#include "tests/panel/box_watcher.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using paneltest::BoxWatcher;
using sim_test::SimProcess;

// Runs the panel against a simulator process and judges it from outside: by the simulator's log
// and state, the readings file, message boxes and stderr. Some tests build app::Program inside the
// test process and click its widgets; others launch the built program and look at its output, exit
// status and open descriptors. Much of the work happens on timers, in other threads or in other
// processes, so the tests wait for a condition with a time limit. Where stderr is captured
// in-process, the order is capture, act, flush, then read.
std::vector<std::string> Lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts the " rx " marks in the simulator's log. The server also logs stray bytes and dropped
// partial frames with "rx", so a count of 0 says more than that no whole frame came.
int Frames(const std::string& sim_log) {
    int frames = 0;
    for (std::size_t at = sim_log.find(" rx "); at != std::string::npos;
         at = sim_log.find(" rx ", at + 1))
        ++frames;
    return frames;
}

// Gives each test its own simulator, directory and, once Open() is called, program. Tests that
// launch the built program use just the simulator and the directory.
class ProgramOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        // Channel 1's middle value, 3312, is the one later read from its caption as 3.312. Channel
        // 12 adds a negative and a zero value to what the log test compares.
        sim_ = std::make_unique<SimProcess>(std::vector<std::string>{
            "--no-pacing", "--set", "1=250,3312,827", "--set", "12=-5,12000,0"});
        // Port 2 as the environment names it leads nowhere: only --port can reach the device.
        qputenv("LEDPANEL_COM2", QByteArray::fromStdString((dir_ / "nothing-here").string()));
    }
    // The program goes first, so that it does not lose its device while still polling.
    void TearDown() override {
        program_.reset();
        qunsetenv("LEDPANEL_COM2");
        sim_.reset();
    }

    // Fills the structure directly, without the parser, so a test using it does not depend on how
    // options are spelled.
    launch::CommandLine Line(const std::string& log = "") {
        launch::CommandLine line;
        line.port = sim_->path();
        line.log = log;
        return line;
    }
    // Returns void because the ASSERT macros need that. A failed one leaves this helper, not the
    // test that called it.
    void Open(const launch::CommandLine& line) {
        program_ = app::Program::Open(line);
        ASSERT_NE(program_, nullptr);
        Form().show();
    }
    TForm1& Form() { return program_->Form(); }
    // Waits until `polls` more status requests have reached the device and been handled.
    bool PollsHandled(int polls) {
        // Compares whole frames with the status request, so that other commands in the log do not
        // count as polls.
        const auto asked = [&] {
            const auto frames = sim_test::FramesIn(sim_->log());
            return std::count(frames.begin(), frames.end(), "02 10 FF FF 03");
        };
        const auto before = asked();
        // The request being logged is not enough: the panel must also be idle again, which means
        // the answer or its absence has been dealt with. qWaitFor() keeps the event loop running,
        // without which the panel's timers would stand still.
        return QTest::qWaitFor([&] { return asked() >= before + polls && !Form().Core().Busy(); },
                               30000);
    }
    // Waits for the exchange under way to end; with polling on, another may begin soon after.
    void Settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().Core().Busy(); }, 30000));
    }
    // Ticks the two channels that SetUp() gave values to, then presses the start button.
    void Start() {
        Form().Select1->setChecked(true);
        Form().Select12->setChecked(true);
        Form().Button2->click();
    }
    void Close() {
        Form().close();
        program_.reset();
    }

    // Members are destroyed in reverse order, so the directory outlasts the simulator and the
    // program that use paths in it.
    test_support::TempDir dir_{"program"};
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<app::Program> program_;
};

// The variable points at a path that does not exist, so the value can reach the simulator through
// --port alone. Asking the simulator for its state proves that it arrived, which the panel's own
// display could not.
TEST_F(ProgramOnSim, PortOptionWinsOverTheVariable) {
    Open(Line());
    BoxWatcher watcher;
    Form().Edit1->setText("321");
    Form().Button1->click();
    Settle();
    EXPECT_TRUE(watcher.boxes.empty()) << "the Setup warning: port 2 was not the --port device";
    const std::string state = sim_->state();
    EXPECT_NE(state.find("acc_bias=321"), std::string::npos) << state;
}

// Runs without the option as well, to show that the trend window is not simply there by default.
// Arguments go through the real parser here, so the option is followed from its text to the
// window.
TEST_F(ProgramOnSim, TrendOptionOpensTheTrendWindowBesideThePanel) {
    for (const bool trend : {false, true}) {
        SCOPED_TRACE(trend);
        std::vector<std::string> arguments = {"ledpanel", "--port", sim_->path()};
        if (trend) arguments.push_back("--trend");
        const launch::CommandLine line = app::ParseCommandLine(arguments);
        ASSERT_EQ(line.action, launch::CommandLine::Action::Run);
        program_ = app::Program::Open(line);
        ASSERT_NE(program_, nullptr);
        program_->Show();
        EXPECT_TRUE(Form().isVisible());
        // An ASSERT, because the checks below dereference the trend window.
        ASSERT_EQ(Form().Trend() != nullptr, trend);
        if (trend) {
            EXPECT_TRUE(Form().Trend()->isVisible());
            EXPECT_EQ(Form().Trend()->View().ShownChannels().count(), 12u) << "none started";
        }
        // Releases the port before the next turn opens it again.
        Close();
    }
}

// The German default locale makes the captions use a comma, so a log written with the same
// formatting would split its numbers into extra fields. Two runs on one file show that the second
// appends rows without repeating the header.
TEST_F(ProgramOnSim, LogHoldsTheReadingsTheCaptionsShowWithADecimalPoint) {
    // A default-constructed QLocale is the current default, kept here to be put back at the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // captions with a comma
    const fs::path log = dir_ / "readings.csv";

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // A file that does not exist yet reads as no lines. The wait for three more therefore
        // means the header and two rows in the first run, and three rows in the second.
        const std::size_t before = Lines(log).size();
        Open(Line(log.string()));
        Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(log).size() >= before + 3; }, 30000));

        // A device that stops answering adds no rows. Once a failed poll has been handled, the
        // rows before it are with the log; a poll period later they are in the file.
        sim_->live("silent on");
        // Waits for channel 1 to be marked stale, the sign that the panel has noticed the silence.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form().Core().Shown().stale[0]; }, 30000));
        ASSERT_TRUE(PollsHandled(1));
        const std::size_t rows = Lines(log).size();
        ASSERT_TRUE(PollsHandled(2));
        EXPECT_EQ(Lines(log).size(), rows) << "a failed poll wrote a row";
        sim_->live("silent off");
        // Rows must come again after the silence: a failed poll skips a row and does not end the
        // log.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(log).size() > rows; }, 30000));

        Form().Button3->click();  // Stop: the last row is what the captions show now
        Settle();
        // The log's writer has the row once the answer is handled; the file, a moment later.
        QStringList captions;
        // Collects the captions in the order of the log's columns: current, voltage and power of
        // channel 1, then of channel 2, up to 12.
        for (int n = 1; n <= 12; ++n) {
            for (const char* kind : {"Current", "Volt", "Power"}) {
                captions << Form()
                                .findChild<QLabel*>(QStringLiteral("Label_%1%2").arg(kind).arg(n))
                                ->text()
                                .replace(',', '.');
            }
        }
        // mid(1) leaves out the time, which no caption shows. Comparing inside the wait allows for
        // a last row still on its way to the file.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QString::fromStdString(Lines(log).back()).split(',').mid(1) == captions; },
            30000));
        const QStringList fields = QString::fromStdString(Lines(log).back()).split(',');
        // One time field and 3 values for each of 12 channels make 37.
        ASSERT_EQ(fields.size(), 37);
        // Date and time with exactly three decimals and a numeric offset from UTC; a trailing "Z"
        // would not match.
        EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)")
                        .match(fields[0])
                        .hasMatch())
            << fields[0].toStdString();
        for (int n = 1; n <= 12; ++n) {
            const QStringList kinds = {"Current", "Volt", "Power"};
            for (int k = 0; k < 3; ++k) {
                const QString caption =
                    Form()
                        .findChild<QLabel*>(QStringLiteral("Label_%1%2").arg(kinds[k]).arg(n))
                        ->text();
                // Channel 1's voltage (n = 1, k = 1) is field 2, and channel 12's power (n = 12, k
                // = 2) is field 36, the last one.
                EXPECT_EQ(fields[3 * (n - 1) + k + 1], QString(caption).replace(',', '.'))
                    << kinds[k].toStdString() << n;
            }
        }
        // Fixed values guard against captions and log agreeing on the same wrong number: 3312 from
        // the simulator is 3,312 on the panel and 3.312 in the file.
        EXPECT_EQ(Form().Label_Volt1->text(), "3,312");
        EXPECT_EQ(fields[2], "3.312");
        Close();
    }
    QLocale::setDefault(previous);

    const std::vector<std::string> lines = Lines(log);
    // getline() removed the line end that the header text carries, so it is put back.
    EXPECT_EQ(lines.front() + "\n", ReadingsLog::Header());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("time,"); }),
              1)
        << "the second run appended a second header";
}

// The log must be opened before the first request goes out, so that a refused start leaves the
// device untouched. A directory serves as the log because opening one for writing fails even for
// root.
TEST_F(ProgramOnSim, LogThatCannotBeOpenedIsRefusedBeforeAnythingIsSent) {
    BoxWatcher watcher;
    testing::internal::CaptureStderr();
    const auto program = app::Program::Open(Line(dir_.string()));  // a directory
    // Without the flush the capture could end before the message has been written.
    core::StandardError().Flush(
        std::chrono::seconds(30));  // the lines go from a thread of their own
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(program, nullptr);
    const std::string said = "cannot open the readings log '" + dir_.string() + "': Is a directory";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    ASSERT_EQ(watcher.boxes.size(), 1u);
    // Leaves out the first letter, so the box may begin with a capital where stderr has a small
    // one.
    EXPECT_TRUE(watcher.boxes[0].text.contains(QString::fromStdString(said).mid(1)))
        << watcher.boxes[0].text.toStdString();
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    // Nothing can be waited for when nothing should happen, so a frame sent by mistake gets 300 ms
    // to show up in the log.
    QTest::qWait(300);
    EXPECT_EQ(Frames(sim_->log()), 0) << "a frame reached the device";
}

// The first case reaches the device through a symbolic link, so comparing the two path strings
// would not find the match. The second takes the port from the environment, so the check has to
// work on the port in use and not on the option.
TEST_F(ProgramOnSim, LogNamingThePortItselfIsRefusedBeforeAnythingIsSent) {
    const fs::path other_name = dir_ / "port-link";
    fs::create_symlink(sim_->path(), other_name);
    const struct {
        const char* name;
        std::string port;  // --port
        std::string com2;  // LEDPANEL_COM2, without --port
        std::string log;
    } cases[] = {
        {"the --port device under another name", sim_->path(), "", other_name.string()},
        {"LEDPANEL_COM2's device", "", sim_->path(), sim_->path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the dead path from SetUp(); TearDown() removes the variable again.
        if (!c.com2.empty()) qputenv("LEDPANEL_COM2", QByteArray::fromStdString(c.com2));
        launch::CommandLine line;
        line.port = c.port;
        line.log = c.log;
        BoxWatcher watcher;
        testing::internal::CaptureStderr();
        const auto program = app::Program::Open(line);
        core::StandardError().Flush(std::chrono::seconds(30));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(program, nullptr);
        const std::string said =
            "cannot open the readings log '" + c.log + "': it is serial port 2";
        EXPECT_NE(err.find(said), std::string::npos) << err;
        EXPECT_EQ(watcher.boxes.size(), 1u);
    }
    QTest::qWait(300);
    EXPECT_EQ(Frames(sim_->log()), 0) << "a frame reached the device";
}

// The built program on the simulator, offscreen as the tests run; returns when it has sent its
// first frame, or false after 10 s.
bool ReachesTheDevice(SimProcess& sim) {
    return QTest::qWaitFor([&] { return Frames(sim.log()) >= 1; }, 30000);
}

// Launches the built program, so the bytes pass through a real argument list. The byte 0xE9 is not
// valid UTF-8 in these names and would be changed by a conversion to QString and back.
TEST_F(ProgramOnSim, PortAndLogPathsAreTheBytesGiven) {
    const fs::path port = dir_ / "lat\xe9in1";  // not UTF-8
    fs::create_symlink(sim_->path(), port);
    const fs::path log = dir_ / "r\xe9.csv";
    test_support::Process panel(
        test_support::Launch({LEDPANEL_BIN, "--port", port.string(), "--log", log.string()}));
    EXPECT_TRUE(ReachesTheDevice(*sim_)) << "the port opened was not " << port;
    panel.stop();
    std::vector<fs::path> made;
    // The whole directory is listed because a log opened under an altered name would show up here
    // as another file.
    for (const auto& entry : fs::directory_iterator(dir_.path())) made.push_back(entry.path());
    // Directory order is unspecified; sorted, "lat..." comes before "r...", as in the expected
    // list.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<fs::path>{port, log}));
}

TEST_F(ProgramOnSim, StartedWithoutStandardStreamsItRunsWithThemOnDevNull) {
    // Otherwise the port and the log take their numbers, and what goes to stdout or stderr goes
    // down the line or into the log.
    const fs::path log = dir_ / "readings.csv";
    // The shell closes descriptors 0 to 2 and then execs, so the program takes over the shell's
    // process and pid() is its own, as the /proc paths below need. The binary is passed as $0 and
    // its options as $@, which spares them any quoting.
    test_support::Process panel(
        test_support::Launch({"/bin/sh", "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", LEDPANEL_BIN,
                              "--port", sim_->path(), "--log", log.string()}));
    // A first frame shows that the port is open, so the descriptors have been settled by then.
    ASSERT_TRUE(ReachesTheDevice(*sim_));
    for (int fd = 0; fd <= 2; ++fd) {
        const fs::path opened =
            "/proc/" + std::to_string(panel.pid()) + "/fd/" + std::to_string(fd);
        std::error_code error;
        // With an error code, a descriptor that is not open gives an empty path and a failed
        // comparison instead of an exception.
        EXPECT_EQ(fs::read_symlink(opened, error), "/dev/null") << fd << ": " << error.message();
    }
    panel.stop();
}

// A FIFO makes the log fail at a moment the test chooses: writing works while a reader exists and
// gives EPIPE once it has closed. The program runs inside the test process here, so an unignored
// SIGPIPE would end the tests themselves.
TEST_F(ProgramOnSim, LogThatFailsLaterWarnsOnceAndThePanelGoesOnPolling) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the program runs
    const fs::path fifo = dir_ / "log-pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes first and is non-blocking: a plain open would wait for a writer, and a
    // writer would wait for a reader.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Open(Line(fifo.string()));
    BoxWatcher watcher;
    testing::internal::CaptureStderr();
    Start();
    // The caption shows that a poll has succeeded before the reader goes away, so the failure
    // falls in the middle of polling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().Label_Volt1->text() == "3.312"; }, 30000));
    ::close(reader);  // whoever read the log has gone: the next row cannot be written

    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.boxes.empty(); }, 30000));
    // A new value set after the warning can reach the caption through a later poll alone; 2950 is
    // shown as 2.95, without the trailing zero.
    sim_->live("set 1 400 2950 1180");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form().Label_Volt1->text() == "2.95"; }, 30000))
        << "polling stopped with the log";
    core::StandardError().Flush(std::chrono::seconds(30));
    const std::string err = testing::internal::GetCapturedStderr();
    Close();
    std::signal(SIGPIPE, previous);

    // Polling went on after the first failure, so a warning for each lost row would have made more
    // than one box by now.
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(watcher.boxes[0].text.contains("Broken pipe"))
        << watcher.boxes[0].text.toStdString();
    EXPECT_NE(err.find("writing the readings log '" + fifo.string() + "' failed: Broken pipe"),
              std::string::npos)
        << err;
}

// Help, version and usage errors have to be answered before Qt is started, as Qt ends the process
// when it finds no display. The last two rows do want a window and must explain why there is none.
TEST(ProgramWithoutADisplay, AnswersHelpAndVersionAndSaysWhyItCannotOpen) {
    const std::map<std::string, std::string> no_display = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // part of stdout
        const char* err;  // part of stderr
    } cases[] = {
        {{"--help"}, 0, "--port <device>", ""},
        {{"-v"}, 0, "ledpanel " LEDPANEL_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "Unknown option 'bogus'"},
        {{"--log"}, 2, "", "Missing value after '--log'"},
        {{}, 1, "", "xvfb-run ledpanel"},
        {{"--port", "/dev/ttyUSB0"}, 1, "", "no graphical display"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{LEDPANEL_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(no options)");
        const test_support::Finished run =
            test_support::run(test_support::Launch(argv, no_display));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // The display failures must take a single line, without Qt's own messages around it. Usage
        // errors with status 2 are not held to that.
        if (c.status == 1) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
                << "one line: " << run.err;
        }
    }
}

// Differs from the test above in that a display is named but nothing answers there. The message
// has to say which one failed: the X display, the Wayland socket or the platform plugin asked for.
TEST(ProgramOnADisplayItCannotReach, AnswersWithoutItAndSaysInOneLineWhichItCouldNotOpen) {
    std::string display;
    // Starts at a high number and goes on until no X server socket of that number exists, so a
    // display in use on the machine is not opened by chance.
    for (int n = 4711; display.empty(); ++n) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) display = ":" + std::to_string(n);
    }
    // Qt tries Wayland first when WAYLAND_DISPLAY is set at all, even empty: what a case does not
    // set is unset.
    const std::map<std::string, std::string> x11 = {{"DISPLAY", display}};
    const std::map<std::string, std::string> wayland = {{"WAYLAND_DISPLAY", "nothing-here"}};
    const struct {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        int status;
        std::string out;  // part of stdout
        std::string err;  // part of stderr
    } cases[] = {
        {x11, {"--help"}, 0, "--port <device>", ""},
        {x11, {"--version"}, 0, "ledpanel " LEDPANEL_VERSION "\n", ""},
        {x11, {"--bogus"}, 2, "", "Unknown option 'bogus'"},
        {x11, {}, 1, "", "ledpanel: cannot open display " + display + "\n"},
        {wayland, {}, 1, "", "nothing-here"},
        {x11, {"-platform", "bogus"}, 1, "", "ledpanel: no Qt platform plugin \"bogus\""},
        {x11,
         {"-platform", "linuxfb:fb=/nonexistent/fb"},
         1,
         "",
         "the Qt platform plugin \"linuxfb\" found no"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{"/usr/bin/env"};
        // For an X11 case this gives "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u
        // XDG_SESSION_TYPE" before the program, while DISPLAY stays as the case sets it.
        for (const char* variable :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
            if (!c.env.contains(variable)) argv.insert(argv.end(), {"-u", variable});
        }
        argv.push_back(LEDPANEL_BIN);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Takes the first variable's value, so a case needs at least one entry in env.
        SCOPED_TRACE(c.env.begin()->second + " " + (c.args.empty() ? "" : c.args[0]));
        const test_support::Finished run = test_support::run(test_support::Launch(argv, c.env));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.status == 1) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
                << "one line: " << run.err;
        }
    }
}

}  // namespace

namespace {

// A missing device is no reason to refuse the start: the message must come while the program goes
// on running. The offscreen platform lets it open its window without a display.
TEST(ProgramOnAMissingPort, SaysWhyOnStandardErrorAtOnceAndOpensTheWindowAnyway) {
    test_support::TempDir dir{"missing-port"};
    const std::string port = (dir.path() / "ttyNothing").string();
    const std::string err_file = (dir.path() / "err.txt").string();
    test_support::Launch launch({LEDPANEL_BIN, "--port", port}, {{"QT_QPA_PLATFORM", "offscreen"}});
    // Sent to a file, so that it can be read while the program is still running.
    launch.stderr_file = err_file;
    test_support::Process panel(launch);
    const std::string expected = "ledpanel: cannot open " + port + ": no such device\n";
    std::string err;
    // Generous: a program starting on a busy machine.
    for (int i = 0; i < 3000 && err.find(expected) == std::string::npos; ++i) {
        // Up to 3000 rounds of 10 ms, about 30 s, and fewer once the text is there. The file is
        // read from its start each time, so a line caught half written is complete in a later
        // round.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(err_file);
        err.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NE(err.find(expected), std::string::npos) << err;
    // The first and the last occurrence are at the same place just when there is one.
    EXPECT_EQ(err.find("cannot open"), err.rfind("cannot open")) << "said once: " << err;
    EXPECT_TRUE(panel.running()) << "the window opens all the same";
    // 128 plus the signal number, the shell's convention for a process ended by a signal; with
    // SIGTERM as 15 that is 143.
    EXPECT_EQ(panel.stop(), 128 + SIGTERM);
}

}  // namespace
