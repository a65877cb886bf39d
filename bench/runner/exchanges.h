// SPDX-License-Identifier: MIT
// Exchanges over the pseudo-terminal: our driver's client and the bare termios client take
// turns against one simulator; per exchange the wall time, CPU time and whether the reply
// was accepted.
#pragma once

#include <string>
#include <vector>

#include "bench/runner/programs.h"
#include "bench/runner/settings.h"

namespace bench {

struct Exchange {
    double wall_ms;
    double cpu_us;
    int bytes;  // reply bytes; -1: not known
    bool accepted;
};

struct Side {
    std::vector<Exchange> status, command;
};

struct Sides {
    Side ours, bare;
};

Sides run_exchange_rounds(const Settings& s, const Programs& programs, const std::string& port);

std::vector<double> wall_ms(const std::vector<Exchange>& v);
std::vector<double> cpu_us(const std::vector<Exchange>& v);
std::size_t accepted(const std::vector<Exchange>& v);
double median_bytes(const std::vector<Exchange>& v);  // of those whose size is known

}  // namespace bench
