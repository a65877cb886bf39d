// SPDX-License-Identifier: MIT
// A local mosquitto for the publishing rows and the fleet: the broker on a free loopback port, and
// one mosquitto_sub subscribed to everything the programs publish, at QoS 1, stamping each message
// as it takes it (its %U: CLOCK_REALTIME to the ns), with its payload's length and topic, into a
// file the runner reads. And the one
// figure both runs need: from the reply the program read on its line, as the exchange clock
// (bench/exchange_clock.c) stamped it, to the subscriber's stamp of the reading it brought.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/runner/programs.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace bench {

// One message the subscriber took, its stamp put on CLOCK_MONOTONIC.
struct Received {
    long long at_ns = 0;
    std::string topic;
    long bytes = 0;  // of its payload
};

class Mqtt {
public:
    // Starts the broker and the subscriber and waits until a message of the runner's own has gone
    // through both; throws std::runtime_error when they do not come up within 10 s.
    explicit Mqtt(const Programs& programs);
    ~Mqtt();
    Mqtt(const Mqtt&) = delete;
    Mqtt& operator=(const Mqtt&) = delete;

    // mqtt://127.0.0.1:PORT: the programs publish under the default prefix, "ledpanel".
    std::string url() const;
    pid_t broker_pid() const { return broker_->pid(); }
    pid_t subscriber_pid() const { return subscriber_->pid(); }
    // Everything the subscriber has written so far (the runner's own check message left out).
    std::vector<Received> received() const;
    // Ends the subscriber (what it took is in its file), then the broker.
    void stop();

private:
    test_support::TempDir dir_;
    int port_ = 0;
    long long realtime_less_monotonic_ = 0;
    std::unique_ptr<test_support::Process> broker_;
    std::unique_ptr<test_support::Process> subscriber_;
};

// The reply times of the status exchanges the exchange clock wrote to `file` (CLOCK_MONOTONIC, the
// last read of each reply), oldest first.
std::vector<long long> status_replies_ns(const std::string& file);

// For each message on `topic` that arrived in [from_ns, to_ns]: the time from the latest reply in
// `replies` before it to its arrival, in ms. A reading is published from the reply that brought
// it, and polls are 500 ms apart, so the latest reply before a reading is its own as long as the
// delay stays under a poll; `unmatched` counts messages with no reply before them.
std::vector<double> reply_to_subscriber_ms(const std::vector<Received>& received,
                                           const std::string& topic,
                                           const std::vector<long long>& replies, long long from_ns,
                                           long long to_ns, int* unmatched = nullptr);

}  // namespace bench
