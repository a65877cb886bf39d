// SPDX-License-Identifier: MIT
// The rig's status as the status topic carries it (the readings and events are read back from a
// broker in publisher_test.cpp).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/publish_json.h"

namespace {

using nlohmann::json;

TEST(PublishJson, AStatusTellsWhatWasSetAndLeavesOutWhatWasNot) {
    EXPECT_EQ(json::parse(core::StatusJson({})),
              json::parse(R"({"state":"online","run":"idle","channels":[],"alarms":{}})"));

    core::RigStatus status;
    status.run = "running";
    status.port = "/dev/ttyUSB0";
    status.method = "APC";
    status.bias = -120;
    status.channels = 0x0805;  // 1, 3 and 12
    status.alarms.channels[2] = {core::AlarmLevel::kFail, false};
    status.alarms.channels[11] = {core::AlarmLevel::kWarning, true};
    status.alarms.device = {core::AlarmLevel::kFail, false};
    EXPECT_EQ(json::parse(core::StatusJson(status)), json::parse(R"({
        "state": "online", "run": "running", "port": "/dev/ttyUSB0", "method": "APC",
        "bias": -120, "channels": [1, 3, 12],
        "alarms": {"3": "fail", "12": "warning, acknowledged"}, "device": "silent"})"));
}

// Home Assistant's discovery: a sensor per channel and quantity, each naming where its value is
// and when it is available, with identifiers the rig's name cannot break.
TEST(PublishJson, DiscoveryDescribesEveryChannelsThreeQuantities) {
    const std::vector<core::DiscoveryMessage> messages = core::DiscoveryMessages("lab/a", "rig 7");
    ASSERT_EQ(messages.size(), 36u);
    std::set<std::string> topics, ids;
    for (const core::DiscoveryMessage& message : messages) {
        topics.insert(message.topic);
        ids.insert(json::parse(message.payload)["unique_id"].get<std::string>());
    }
    EXPECT_EQ(topics.size(), 36u);
    EXPECT_EQ(ids.size(), 36u);
    EXPECT_EQ(messages[7].topic, "homeassistant/sensor/lab_a_rig_7/ch3_voltage/config");
    const json voltage = json::parse(messages[7].payload);
    EXPECT_EQ(voltage["state_topic"], "lab/a/rig 7/readings");
    EXPECT_EQ(voltage["availability_topic"], "lab/a/rig 7/status");
    EXPECT_EQ(voltage["unit_of_measurement"], "V");
    EXPECT_EQ(voltage["device"]["name"], "rig 7");
    EXPECT_NE(voltage["value_template"].get<std::string>().find("channels['3']"),
              std::string::npos);
    EXPECT_EQ(json::parse(messages[8].payload)["unit_of_measurement"], "W");  // mW / 1000
}

}  // namespace
