// SPDX-License-Identifier: MIT
// ledpanel-sim: the LED driver device on a pseudo-terminal.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/log.h"
#include "sim/options.h"
#include "sim/printable.h"
#include "sim/pseudo_terminal.h"
#include "sim/server.h"
#include "sim/stop_signals.h"
#include "sim/terminal_link.h"

// Takes the simulator from its arguments to its clean-up: options, terminal, stop signals, link,
// start-up faults, then serving until the server returns. Bad options exit with 2, a failed set-up
// step with 1 and a normal stop with 0. The link is made last of the steps that can fail, so no
// later set-up failure has to remove it.
int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = sim::parse_options(args);
    if (const auto* error = std::get_if<sim::Option_error>(&parsed)) {
        std::cerr << "ledpanel-sim: " << error->message << "\n";
        return 2;
    }
    const sim::Options& opt = std::get<sim::Options>(parsed);
    if (opt.help) {
        std::cout << sim::usage();
        return 0;
    }

    const sim::Pseudo_terminal pty;
    if (!pty.ok()) {
        std::cerr << "ledpanel-sim: cannot set up a pseudo-terminal: " << pty.error() << "\n";
        return 1;
    }
    // Handlers first: a signal from now on still ends in the clean-up below, link removed.
    const int stop_fd = sim::stop_signal_pipe();
    if (stop_fd < 0) {
        std::cerr << "ledpanel-sim: pipe: " << std::strerror(errno) << "\n";
        return 1;
    }
    if (!opt.link.empty()) {
        if (const auto why = sim::make_link(pty.name(), opt.link)) {
            std::cerr << "ledpanel-sim: cannot link " << sim::printable(opt.link) << ": " << *why
                      << "\n";
            return 1;
        }
    }

    // Declared after pty and so destroyed before it: pty does not close the master while the
    // server exists.
    sim::Server server(opt, pty.master(), stop_fd);
    // endl flushes, so a program reading stdout through a pipe gets the path now, not when the
    // buffer fills.
    std::cout << pty.name() << std::endl;
    sim::log_line("serving " + pty.name() +
                  (opt.link.empty() ? "" : " as " + sim::printable(opt.link)) + ", seed " +
                  std::to_string(opt.seed) + ", latency " + std::to_string(opt.latency.count()) +
                  " ms, " + (opt.pacing ? "9600-baud pacing" : "no pacing"));
    // Goes before run, so the start-up faults are in place for the first request.
    for (const auto& command : opt.faults) {
        server.live_command(command);
    }

    server.run();

    sim::log_line("stopping");
    sim::remove_link(pty.name(), opt.link);
    return 0;
}
