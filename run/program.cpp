// SPDX-License-Identifier: MIT
#include "run/program.h"

#include <atomic>
#include <map>
#include <optional>
#include <variant>

#include "core/events_log.h"
#include "core/operator_texts.h"
#include "core/publish_setup.h"
#include "core/standard_lines.h"
#include "run/console.h"
#include "run/interrupts.h"
#include "run/recipe.h"
#include "run/report.h"
#include "run/run_files.h"
#include "run/run_options.h"
#include "run/runner.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace run {
namespace {

// What the command line names wins over the recipe.
std::string Chosen(const std::string& given, const std::string& recipe) {
    return given.empty() ? recipe : given;
}

std::string ChannelList(const RunRecord& record, const Recipe& recipe, core::AlarmLevel level) {
    std::string list;
    int count = 0;
    for (int channel : recipe.channels) {
        if (record.Channel(channel).worst != level) continue;
        list += (list.empty() ? "" : ", ") + std::to_string(channel);
        ++count;
    }
    return (count == 1 ? "channel " : "channels ") + list;
}

std::string VerdictText(const Outcome& outcome, const RunRecord& record, const Recipe& recipe) {
    const std::array<int, 3> tally = record.Tally();
    switch (outcome.ending) {
        case Ending::kCompleted:
            if (tally[2] > 0)
                return "fail: " + ChannelList(record, recipe, core::AlarmLevel::kFail) + " failed";
            return "pass: " + std::to_string(tally[0] + tally[1]) +
                   (tally[0] + tally[1] == 1 ? " channel passed" : " channels passed") +
                   (tally[1] > 0 ? ", " + std::to_string(tally[1]) + " with warnings" : "");
        case Ending::kFailed:
            return "fail: " + outcome.why + "; the run was stopped (on_fail = \"stop\")";
        case Ending::kInterrupted:
            return "interrupted by " + outcome.why;
        case Ending::kDeviceNotReached:
        case Ending::kNotAcknowledged:
        case Ending::kDeviceLost:
            return outcome.why;
        case Ending::kError:
            break;
    }
    return "error: " + outcome.why;
}

// The library in which port 2 is the port chosen; each change of its state is told as an event
// and is a row of the events file.
std::unique_ptr<serial::Library> PortLibrary(const std::string& given_port, Console& console,
                                             std::shared_ptr<core::EventsLog> events,
                                             std::shared_ptr<core::EventSink> also = nullptr) {
    std::map<std::uint16_t, std::string> names;
    if (!given_port.empty()) names[core::Panel::kPort] = given_port;
    return serial::make_system_library(
        std::move(names),
        [&console, events = std::move(events), also = std::move(also)](const std::string& said) {
            console.Event(said);
            const core::EventRow row =
                core::RunEventRow(std::chrono::system_clock::now(), "port", said);
            if (events) events->Write(row);
            if (also) also->TakeEvent(row);
        });
}

}  // namespace

int RunProgram(const std::vector<std::string>& arguments, const std::string& version) {
    const RunLine line = ParseRunLine(arguments, version);
    if (line.action != RunLine::Action::kRun) return AnswerRunLine(line);
    core::NameStandardLines(line.program);
    const auto say_error = [&line](const std::string& said) {
        core::StandardError().Write(core::texts::StandardErrorLine(line.program, said));
    };
    const RecipeRead read = ReadRecipe(line.recipe);
    if (const auto* mistake = std::get_if<RecipeError>(&read)) {
        say_error(mistake->Text());
        return kExitUsage;
    }
    const Recipe& recipe = std::get<Recipe>(read);
    const core::PublishRequest publish{Chosen(line.publish, recipe.publish), line.publish_ca,
                                       line.publish_credentials, Chosen(line.rig, recipe.rig),
                                       line.publish_discovery};
    if (const std::string wrong = core::PublishRequestError(publish); !wrong.empty()) {
        say_error(wrong);
        return kExitUsage;
    }
    const std::string given_port = Chosen(line.port, recipe.port);
    const std::string port =
        given_port.empty() ? serial::device_path(core::Panel::kPort) : given_port;
    const auto start = std::chrono::system_clock::now();

#ifdef __linux__
    // The device's 200 ms pause ends when it is due, not up to 50 us later: a run wakes twice a
    // second, so there is nothing to gather timers for, and its exchanges stay as short as the
    // window's (threads made from here on inherit it).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    Console console(line.program, line.quiet, core::StandardOutput(), core::StandardError());
    RunRecord record(recipe.ChannelMask());
    std::atomic<Interrupts*> caught{nullptr};
    Runner runner(recipe, console, record, [&caught] {
        Interrupts* interrupts = caught.load();
        return interrupts ? interrupts->Asked() : std::string();
    });
    // Before any thread is made, so none is left with the system's own handling.
    Interrupts interrupts([&runner] { runner.Wake(); });
    caught = &interrupts;

    std::string error;
    std::optional<RunFiles> files = OpenRunFiles(line, recipe, port, start, &error);
    if (!files) {
        say_error(error);
        return kExitUsage;
    }
    const auto report = [&](const Outcome& outcome, int status, bool running) {
        if (files->report.empty()) return true;
        const ReportFacts facts{recipe,
                                line.program + " " + version,
                                port,
                                files->logs->All(),
                                files->events_path,
                                outcome,
                                status,
                                record,
                                running,
                                core::StandardOutput().Dropped(),
                                core::StandardError().Dropped()};
        if (WriteReport(files->report, facts, &error)) return true;
        say_error("cannot write the report '" + files->report + "': " + error);
        return false;
    };
    // The report is written once before anything is sent: a place it cannot be written is
    // found now, not after days, and a run killed outright leaves one that says "running".
    if (!report(Outcome{Ending::kCompleted, "", start, start}, 0, true)) return kExitUsage;

    // Refused credentials end the run before anything is sent; a broker away does not.
    std::shared_ptr<core::Publisher> publisher = core::StartPublishing(
        publish, port, [&console](const std::string& said) { console.Event(said); }, &error);
    if (!publisher && !error.empty()) {
        say_error(error);
        return kExitUsage;
    }
    auto library = PortLibrary(given_port, console, files->events, publisher);
    const KeepAwake awake([&console](const std::string& said) { console.Event(said); });
    core::Watch watch;
    if (recipe.limits) watch.limits = *recipe.limits;
    watch.events = files->events;
    watch.keep_history = false;  // no trend to draw
    if (publisher) {
        files->consumers.push_back(core::Publisher::Readings(publisher));
        watch.also_events = publisher;
        files->told->also = publisher;  // before any thread of the run may tell
        watch.status = publisher;
    }
    const Outcome outcome = runner.Run(*library, std::move(files->consumers), std::move(watch));
    // The last events and the offline status go out before the verdict is said.
    if (publisher) publisher->Close();
    int status = ExitStatusOf(outcome.ending, record.AnyFailed());
    if (!report(outcome, status, false) && status == kExitPassed) {
        status = kExitError;  // a pass nobody can read is none
    }
    console.Verdict(VerdictText(outcome, record, recipe));
    // Said before a closing console lets the process go; a reader that takes nothing is waited
    // for a while at most.
    core::StandardOutput().Flush(core::LineWriter::kEndPatience);
    core::StandardError().Flush(core::LineWriter::kEndPatience);
    interrupts.Finished();
    return status;
}

}  // namespace run
