// SPDX-License-Identifier: MIT
// What the simulator's log says reached it: the requests, in order.
#pragma once

#include <string>
#include <vector>

namespace sim_test {

// One request as the simulator logged it: when it arrived (ms since midnight) and its bytes.
struct Request {
    long ms;
    std::string frame;  // "02 10 FF FF 03"
};

// The requests in `log` (SimProcess::log()), oldest first.
std::vector<Request> RequestsIn(const std::string& log);

// Their frames alone.
std::vector<std::string> FramesIn(const std::string& log);

}  // namespace sim_test
