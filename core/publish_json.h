// SPDX-License-Identifier: MIT
// What the publisher sends, as JSON that a broker's usual readers (Telegraf's mqtt_consumer with
// its json parser, Node-RED, a Grafana MQTT source) take without code: one object per message,
// numbers as numbers, and the time as the log row writes it (ISO 8601 with its offset, which
// json_time_key/json_time_format parse).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/events_log.h"
#include "core/panel.h"
#include "core/reading.h"

namespace core {

// {"time": "...", "channels": {"1": {"current_mA": 12, "voltage_V": 3.301, "power_mW": 40},
// ...}}: channels 1 to 12 by number, each quantity in the operator's unit; a value that did not
// arrive is absent (never 0), and a channel with none is absent.
std::string ReadingJson(const Reading& reading);

// {"time": "...", "channel": 3, "quantity": "current", "state": "fail", "value": 0, "low": 300,
// "high": 900, "text": "..."}: the events file's row, with what the row leaves empty absent.
std::string EventJson(const EventRow& row);

// {"state": "online", "run": "running", "port": "/dev/ttyS1", "method": "ACC", "bias": 100,
// "channels": [1, 3], "alarms": {"3": "fail"}, "device": "silent"}: what was never set is
// absent; "alarms" names only the channels in warning or fail ("acknowledged" added once the
// operator has seen one); "device" only while it is silent.
std::string StatusJson(const RigStatus& status);

// {"state": "offline"}: the status a rig has once gone, as its last will and at a clean close.
std::string OfflineStatusJson();

// One retained message of Home Assistant's MQTT discovery.
struct DiscoveryMessage {
    std::string topic;
    std::string payload;
};
// A sensor per channel and quantity (36), each reading its value from the readings topic,
// available while the status topic says "online", grouped as one device named after the rig:
// homeassistant/sensor/<prefix>_<rig>/ch3_current/config, ...
std::vector<DiscoveryMessage> DiscoveryMessages(const std::string& prefix, const std::string& rig);

}  // namespace core
