// SPDX-License-Identifier: MIT
#include "core/publish_json.h"

#include <nlohmann/json.hpp>

#include "core/json_number.h"
#include "core/row_writer.h"

namespace core {

std::string ReadingJson(const Reading& reading) {
    // Indexed by the numeric value of Quantity, so the order here must follow that enum.
    // DiscoveryMessages repeats these keys in its templates, and a renamed key has to change in
    // both places.
    static constexpr const char* kNames[] = {"current_mA", "voltage_V", "power_mW"};
    nlohmann::ordered_json channels = nlohmann::ordered_json::object();
    for (int channel = 0; channel < kChannels; ++channel) {
        nlohmann::ordered_json values = nlohmann::ordered_json::object();
        for (int quantity = 0; quantity < 3; ++quantity) {
            // Series are found by channel from 0, while the JSON names channels from 1.
            const int series = SeriesOf(static_cast<Quantity>(quantity), channel);
            if (reading.Arrived(series)) {
                values[kNames[quantity]] =
                    LogDigits(reading.values[static_cast<std::size_t>(series)]);
            }
        }
        // A channel is added only once it has a value, so a reading in which nothing arrived still
        // carries "channels", as an empty object.
        if (!values.empty()) channels[std::to_string(channel + 1)] = std::move(values);
    }
    // ordered_json keeps the order of insertion, so the time comes first; a plain json object
    // would sort its keys.
    return nlohmann::ordered_json{{"time", RowTime(reading.wall)},
                                  {"channels", std::move(channels)}}
        .dump();
}

std::string EventJson(const EventRow& row) {
    nlohmann::ordered_json event{{"time", RowTime(row.wall)}};
    // Channel 0 marks an event that belongs to no single channel.
    if (row.channel != 0) event["channel"] = row.channel;
    if (!row.quantity.empty()) event["quantity"] = row.quantity;
    event["state"] = row.state;
    // These test whether a number is present, not whether it is nonzero, so a value of 0 is still
    // sent.
    if (row.value) event["value"] = LogDigits(*row.value);
    if (row.low) event["low"] = LogDigits(*row.low);
    if (row.high) event["high"] = LogDigits(*row.high);
    event["text"] = row.text;
    // A text is the operator's; bytes that are not UTF-8 are replaced rather than thrown on.
    return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string StatusJson(const RigStatus& status) {
    // "online" here and "offline" in OfflineStatusJson are the words that the discovery messages
    // give as payload_available and payload_not_available; they must change together.
    nlohmann::ordered_json json{{"state", "online"}, {"run", status.run}};
    if (!status.port.empty()) json["port"] = status.port;
    if (!status.method.empty()) json["method"] = status.method;
    // Tests presence, so a bias of 0 is reported.
    if (status.bias) json["bias"] = *status.bias;
    // Created as an array up front so that a rig with no channels sends [] and not null; the
    // alarms below start as an object for the same reason.
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    for (int channel = 1; channel <= kChannels; ++channel) {
        // Bit 0 is channel 1: a mask of binary 101 gives [1, 3].
        if ((status.channels & (1U << (channel - 1))) != 0) channels.push_back(channel);
    }
    json["channels"] = std::move(channels);
    nlohmann::ordered_json alarms = nlohmann::ordered_json::object();
    for (int channel = 1; channel <= kChannels; ++channel) {
        const AlarmState& state = status.alarms.channels[static_cast<std::size_t>(channel - 1)];
        if (state.level == AlarmLevel::kOk) continue;
        // Whatever is neither kOk nor kFail is called a warning, so a further level added to the
        // enum would be reported as one too.
        std::string level = state.level == AlarmLevel::kFail ? "fail" : "warning";
        if (state.acknowledged) level += ", acknowledged";
        alarms[std::to_string(channel)] = level;
    }
    json["alarms"] = std::move(alarms);
    if (status.alarms.device.level == AlarmLevel::kFail) json["device"] = "silent";
    // -1 keeps the JSON on one line, false leaves non-ASCII text as UTF-8, and the handler puts a
    // replacement character for invalid bytes where the default would throw.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string OfflineStatusJson() { return nlohmann::ordered_json{{"state", "offline"}}.dump(); }

namespace {

// Home Assistant's identifiers take letters, digits, '_' and '-' only.
std::string DiscoveryId(const std::string& text) {
    std::string id;
    for (const char c : text) {
        // Works byte by byte, so a letter of two UTF-8 bytes becomes two underscores. The explicit
        // ranges do not depend on the locale, as isalnum would.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        id += plain ? c : '_';
    }
    return id;
}

}  // namespace

std::vector<DiscoveryMessage> DiscoveryMessages(const std::string& prefix, const std::string& rig) {
    struct Sensor {
        const char* quantity;
        const char* key;    // in the readings' JSON
        // Pasted straight after the key in the template, hence the leading space in " / 1000";
        // with it 40 mW reads as 0.04 W.
        const char* scale;  // turns the key's unit into the sensor's
        const char* unit;
        const char* device_class;
    };
    // Power as W: the unit Home Assistant's power sensors take in every release.
    static constexpr Sensor kSensors[] = {{"current", "current_mA", "", "mA", "current"},
                                          {"voltage", "voltage_V", "", "V", "voltage"},
                                          {"power", "power_mW", " / 1000", "W", "power"}};
    const std::string node = DiscoveryId(prefix + '_' + rig);
    // The topics keep the prefix and rig as given; only the identifiers built from node go through
    // DiscoveryId.
    const std::string base = prefix + '/' + rig + '/';
    const nlohmann::ordered_json device{
        {"identifiers", {node}}, {"name", rig}, {"model", "12-channel LED driver"}};
    std::vector<DiscoveryMessage> messages;
    for (int channel = 1; channel <= kChannels; ++channel) {
        const std::string number = std::to_string(channel);
        for (const Sensor& sensor : kSensors) {
            const std::string object = "ch" + number + '_' + sensor.quantity;
            // A value that did not arrive is unknown, never 0.
            const std::string value = std::string("{% set c = value_json.channels['") + number +
                                      "'] | default({}) %}{{ c." + sensor.key + sensor.scale +
                                      " if c." + sensor.key + " is defined else none }}";
            const nlohmann::ordered_json config{
                {"name", "Channel " + number + ' ' + sensor.quantity},
                {"unique_id", node + '_' + object},
                {"state_topic", base + "readings"},
                {"value_template", value},
                {"unit_of_measurement", sensor.unit},
                {"device_class", sensor.device_class},
                {"state_class", "measurement"},
                {"availability_topic", base + "status"},
                {"availability_template", "{{ value_json.state }}"},
                {"payload_available", "online"},
                {"payload_not_available", "offline"},
                {"device", device}};
            // Prefix "lab" and rig "a b" give node lab_a_b, so the current of channel 3 goes to
            // homeassistant/sensor/lab_a_b/ch3_current/config.
            messages.push_back(
                {"homeassistant/sensor/" + node + '/' + object + "/config",
                 config.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)});
        }
    }
    return messages;
}

}  // namespace core
