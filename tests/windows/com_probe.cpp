// SPDX-License-Identifier: MIT
// The Windows end of the COM port tests: the serial layer and the LED driver on COM ports, as the
// Linux side asks. One command a line on stdin, one answer a line on stdout; the lines the layer
// reports about a port come before the answer, each as "report: <line>".
//
//   driver NAME PORT [DEVICE]  an LED_Driver on PORT (standing for DEVICE as --port names it):
//                              "open", or why not
//   command NAME CODE VALUE    "ack" or "no ack"
//   status NAME                "ok" and the 36 readings, or "failed"
//   port NAME PORT [apart]     a bare port of the program's library (or of a library of its
//                              own): the open's result as the operator reads it
//   close NAME                 "closed"
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "device/Led_driver.h"
#include "device/serial_port.h"

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class Probe {
public:
    Probe() : library_(serial::make_system_library({}, reporter())) {}

    std::string answer(const std::string& line) {
        std::istringstream in(line);
        std::string verb, name;
        in >> verb >> name;
        if (verb == "driver") {
            int port = 0;
            std::string device;
            in >> port >> device;
            serial::Library* library = library_.get();
            if (!device.empty()) {
                libraries_.push_back(serial::make_system_library({{port, device}}, reporter()));
                library = libraries_.back().get();
            }
            auto& driver = drivers_[name] = std::make_unique<LED_Driver>(port, *library);
            const std::string problem = driver->PortProblem();
            return problem.empty() ? "open" : problem;
        }
        if (verb == "command") {
            int code = 0, value = 0;
            in >> code >> value;
            return drivers_.at(name)->Command(static_cast<std::uint8_t>(code),
                                              static_cast<std::int16_t>(value))
                       ? "ack"
                       : "no ack";
        }
        if (verb == "status") {
            Readings readings;
            if (!drivers_.at(name)->ReadStatus(readings)) {
                return "failed";
            }
            std::string out = "ok";
            for (const auto* values : {&readings.volts, &readings.currents, &readings.powers}) {
                for (const std::int16_t v : *values) {
                    out += " " + std::to_string(v);
                }
            }
            return out;
        }
        if (verb == "port") {
            int port = 0;
            std::string apart;
            in >> port >> apart;
            serial::Library* library = library_.get();
            if (apart == "apart") {
                libraries_.push_back(serial::make_system_library());
                library = libraries_.back().get();
            }
            int result = serial::kOk;
            ports_[name] = library->open(static_cast<std::uint16_t>(port), &result);
            return serial::describe(result);
        }
        if (verb == "close") {
            drivers_.erase(name);
            ports_.erase(name);
            return "closed";
        }
        return "unknown command: " + line;
    }

private:
    static serial::Reporter reporter() {
        return [](const std::string& line) { say("report: " + line); };
    }

    // Declared first: the ports below go before the libraries that hold them.
    std::unique_ptr<serial::Library> library_;  // the program's own, as the panel has one
    std::deque<std::unique_ptr<serial::Library>> libraries_;
    std::map<std::string, std::unique_ptr<LED_Driver>> drivers_;
    std::map<std::string, std::unique_ptr<serial::Port>> ports_;
};

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n, as the Linux side reads them
    Probe probe;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        say(probe.answer(line));
    }
    return 0;
}
