// SPDX-License-Identifier: MIT
// The rig's status as the status topic carries it (the readings and events are read back from a
// broker in publisher_test.cpp).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

}  // namespace
