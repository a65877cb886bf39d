// SPDX-License-Identifier: MIT
// A rig that publishes and can be killed: publish_probe URL RIG starts a publisher, says
// "connected" once the broker has it, and closes it cleanly when its standard input ends.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <variant>

#include "core/publisher.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const auto url = core::ParsePublishUrl(argv[1]);
    if (const auto* error = std::get_if<std::string>(&url)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 2;
    }
    std::string error;
    core::Publisher::Options options;
    options.url = std::get<core::PublishUrl>(url);
    options.rig = argv[2];
    auto publisher = core::Publisher::Start(std::move(options), &error);
    if (!publisher) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    publisher->PublishStatus(R"({"state":"online","run":"idle"})");
    while (!publisher->Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("connected\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    publisher->Close();
    return 0;
}
