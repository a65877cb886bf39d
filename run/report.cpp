// SPDX-License-Identifier: MIT
#include "run/report.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_number.h"
#include "core/log_file.h"
#include "core/row_writer.h"

namespace run {
namespace {

using nlohmann::ordered_json;

// The same words the recipe takes for its method, so a step in the report can be compared with the
// recipe as written.
const char* MethodName(Method method) { return method == Method::kAcc ? "ACC" : "APC"; }

// Null means that it did not happen: a channel that never failed has a null first_fail. Both
// branches are wrapped in ordered_json because the conditional operator needs a common type.
ordered_json TimeOrNull(const std::optional<std::chrono::system_clock::time_point>& when) {
    return when ? ordered_json(core::RowTime(*when)) : ordered_json(nullptr);
}

ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? ordered_json(nullptr) : ordered_json(text);
}

// Gives the recipe twice over: `text` is the file as written, while `steps` holds what was made of
// it, with the method and bias filled in for steps that left them out and a lone duration shown as
// one step.
ordered_json RecipeJson(const Recipe& recipe) {
    ordered_json steps = ordered_json::array();
    for (const Step& step : recipe.steps) {
        steps.push_back({{"method", MethodName(step.method)},
                         {"bias", step.bias},
                         {"duration_s", step.duration.count()}});
    }
    // Three cases: null when nothing is judged, "inline" for limits within the recipe, whose path
    // ParseRecipe empties, and otherwise the path of the limits file.
    ordered_json limits = nullptr;
    if (recipe.limits) limits = recipe.limits->path.empty() ? "inline" : recipe.limits->path;
    return {{"path", recipe.path},
            {"text", recipe.text},
            {"steps", steps},
            {"channels", recipe.channels},
            {"on_fail", recipe.stop_on_fail ? "stop" : "continue"},
            {"device_lost_after_s", recipe.device_lost_after.count()},
            {"limits", limits}};
}

ordered_json SpreadJson(const Spread& spread) {
    if (spread.count == 0) return nullptr;  // never a 0 for what did not arrive
    // With the log's digits: a mean is no truer for the sum's rounding in its last places.
    return {{"min", core::LogDigits(spread.min)},
            {"max", core::LogDigits(spread.max)},
            {"mean", core::LogDigits(spread.Mean())}};
}

const char* VerdictName(core::AlarmLevel level) {
    switch (level) {
        case core::AlarmLevel::kOk:
            return "pass";
        case core::AlarmLevel::kWarning:
            return "warning";
        case core::AlarmLevel::kFail:
            break;
    }
    // kFail comes here out of the switch, and so would a value outside the enum, which then reads
    // as a fail and not as a pass.
    return "fail";
}

}  // namespace

// Builds the text alone and touches no file. It serves both the report made before the run and the
// final one; `running` tells them apart.
std::string ReportText(const ReportFacts& facts) {
    ordered_json channels = ordered_json::array();
    // In the recipe's order, with an entry even for a channel that gave no readings; its
    // quantities are then null.
    for (int channel : facts.recipe.channels) {
        const ChannelRecord& record = facts.record.Channel(channel);
        channels.push_back({{"channel", channel},
                            {"verdict", VerdictName(record.worst)},
                            {"first_warning", TimeOrNull(record.first_warning)},
                            {"first_fail", TimeOrNull(record.first_fail)},
                            {"current_mA", SpreadJson(record.quantities[0])},
                            {"voltage_V", SpreadJson(record.quantities[1])},
                            {"power_mW", SpreadJson(record.quantities[2])}});
    }
    // ordered_json keeps the keys in the order written here. While `running` is set, "end" is null
    // and "ended" says "running", so the ending that RunProgram has to pass before there is one
    // does not show. "log" is the first of "logs"; with no log they are null and an empty array.
    const ordered_json report = {
        {"program", facts.program},
        {"recipe", RecipeJson(facts.recipe)},
        {"port", facts.port},
        {"log", facts.logs.empty() ? ordered_json(nullptr) : ordered_json(facts.logs.front())},
        {"logs", facts.logs},
        {"events", TextOrNull(facts.events)},
        {"start", core::RowTime(facts.outcome.start)},
        {"end",
         facts.running ? ordered_json(nullptr) : ordered_json(core::RowTime(facts.outcome.end))},
        {"ended", facts.running ? "running" : EndingName(facts.outcome.ending)},
        {"why", TextOrNull(facts.outcome.why)},
        {"exit_status", facts.exit_status},
        {"counts",
         {{"polls", facts.record.Polls()},
          {"readings", facts.record.Readings()},
          {"failed_polls", facts.record.FailedPolls()},
          {"set_ups_again", facts.record.SetUpsAgain()},
          {"lines_dropped", {{"stdout", facts.dropped_out}, {"stderr", facts.dropped_err}}}}},
        {"channels", channels}};
    // A path or recipe that is not UTF-8 is written with replacement characters, never refused.
    return report.dump(2, ' ', false, ordered_json::error_handler_t::replace) + '\n';
}

// RunProgram calls this twice with the same path, before anything is sent and after the run, so
// the final report takes the place of the one that says "running". When it returns false, the
// caller tells the user what `error` holds.
bool WriteReport(const std::string& path, const ReportFacts& facts, std::string* error) {
    return core::ReplaceWhole(path, ReportText(facts), error);
}

}  // namespace run
