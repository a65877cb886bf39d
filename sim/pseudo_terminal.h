// SPDX-License-Identifier: MIT
// The pseudo-terminal the simulated device sits behind: the panel opens the terminal side,
// the simulator reads and writes the master.
#pragma once

#include <string>

namespace sim {

class Pseudo_terminal {
public:
    // Opens the pair with the terminal side set up as a real port before anyone configures
    // it: raw 9600 8N1. On failure ok() is false and error() says why.
    Pseudo_terminal();
    ~Pseudo_terminal();
    Pseudo_terminal(const Pseudo_terminal&) = delete;
    Pseudo_terminal& operator=(const Pseudo_terminal&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& error() const { return error_; }

    int master() const { return master_; }             // non-blocking
    const std::string& name() const { return name_; }  // the terminal side, e.g. /dev/pts/4

private:
    int master_ = -1;
    int terminal_ =
        -1;  // kept open: without it the master reads as hung up while the panel is away
    std::string name_;
    std::string error_;
};

}  // namespace sim
