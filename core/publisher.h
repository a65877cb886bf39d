// SPDX-License-Identifier: MIT
// The rig's readings, events and status published to an MQTT broker, through libmosquitto's C
// API. Two threads of its own do the talking: a network thread running libmosquitto's loop
// (connecting, and reconnecting after 1 s, 2 s, 4 s ... up to 60 s), and a sender that hands it
// the status and the events. A reading is handed to the library by its caller: the library only
// queues it for the network thread. No one waits on the broker, and no library call is made under
// the publisher's own lock, so a broker that is slow, gone or refusing never delays an exchange, a
// poll, the window or the log.
//
// Topics: <prefix>/<rig>/status (retained, QoS 1), <prefix>/<rig>/readings (QoS 0) and
// <prefix>/<rig>/events (QoS 1). The broker's last will is {"state": "offline"} on the status
// topic, retained; Close publishes it too. The last status is published again on every
// connection, so a broker restarted without its store has it retained again. While the broker is
// away readings are dropped and counted; events and status wait in a bounded queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/events_log.h"
#include "core/panel.h"
#include "core/publish_url.h"
#include "core/reading.h"
#include "core/reading_consumer.h"

struct mosquitto;

namespace core {

class Publisher final : public EventSink, public StatusSink {
public:
    // Events waiting for the broker at most; beyond it the oldest go (and are counted).
    static constexpr std::size_t kQueueEvents = 1024;
    // Readings handed to the library and not yet written to the socket at most: a broker that
    // stops reading costs a bounded buffer, then readings are dropped.
    static constexpr std::size_t kReadingsInFlight = 64;
    // QoS 1 messages not yet acknowledged at most (the library's own default window).
    static constexpr std::size_t kAcksInFlight = 20;
    // Seconds between the client's pings: a rig that vanishes is declared offline by the broker
    // after one and a half of these.
    static constexpr int kKeepAliveSeconds = 10;
    static constexpr std::chrono::seconds kFirstRetry{1};
    static constexpr std::chrono::seconds kLastRetry{60};
    // Close waits this long at most for what is queued and for the offline status to be taken.
    static constexpr std::chrono::milliseconds kCloseWait{2000};
    // Then this long at most for the DISCONNECT to go out.
    static constexpr std::chrono::milliseconds kDisconnectWait{1000};
    // Readings dropped before the first connection could be made are counted, not told: the
    // broker has had no time to answer yet.
    static constexpr std::chrono::milliseconds kFirstConnectGrace{3000};

    struct Options {
        PublishUrl url;
        std::string rig;
        std::optional<Credentials> credentials;
        std::string port;  // serial port 2's device, for the status
        // Home Assistant's discovery messages too, retained, on every connection.
        bool discovery = false;
        // Where what the operator is to be told goes, one line at a time, from the publisher's
        // own thread (so it must be safe to call from any thread). None: TakeReport hands it out.
        std::function<void(const std::string& line)> say;
        std::chrono::milliseconds first_connect_grace = kFirstConnectGrace;
    };

    // Starts connecting at once; publishing begins when the broker answers. nullptr when the
    // library refuses the set-up (a CA file it cannot load); `error` then says why.
    static std::shared_ptr<Publisher> Start(Options options, std::string* error);
    // Close().
    ~Publisher() override;
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // "ledpanel/rig-7/status", ...
    std::string Topic(const std::string& leaf) const;

    // The rig's status, a JSON object, retained; replaces one not yet sent.
    void PublishStatus(std::string json);
    // The rig's status as the panel keeps it, with the port filled in.
    void TakeStatus(const RigStatus& status) override;
    // One accepted reply; dropped (and counted) while the broker is away or not keeping up. Handed
    // to the library on the caller's thread, which only queues it for the network thread.
    void PublishReading(const Reading& reading);
    // One row of the events file; kept while the broker is away.
    void TakeEvent(const EventRow& row) override;

    // What the operator is to be told, oldest first, one at a time: the broker refusing the
    // credentials or its certificate, readings being dropped and how many once it is back.
    std::optional<Report> TakeReport();
    // Connected to the broker now (tests wait on it).
    bool Connected() const;

    // Sends what is queued and the offline status (kCloseWait at most), then disconnects. Once.
    void Close();

    // The readings as a consumer of the panel's fan-out: on the device thread, since Take only
    // queues into this publisher's own bounded queue, which knows whether the broker is there
    // (a thread of the fan-out's own would be a third thread and a second queue for nothing).
    static std::unique_ptr<ReadingConsumer> Readings(std::shared_ptr<Publisher> publisher);

private:
    struct Message {
        std::string topic;
        std::string payload;
        int qos = 0;
        bool retain = false;
    };

    explicit Publisher(Options options);
    bool Begin(std::string* error);
    void Send();     // the sender's thread
    void Network();  // the network thread (core/publisher_network.cpp)
    void Say(std::string text);
    // The library's words for its error `rc`, or the system's for a system error.
    static std::string LibraryError(int rc);

    // libmosquitto's callbacks, on its network thread.
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    const Options options_;
    const std::string broker_;  // as reports name it
    const std::string readings_topic_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    mosquitto* mosq_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool connected_ = false;
    bool ever_connected_ = false;
    bool closing_ = false;
    bool stopping_ = false;  // the sender ends
    bool closed_ = false;
    bool disconnecting_ = false;  // the network thread ends
    std::chrono::steady_clock::time_point disconnect_by_{};
    std::chrono::seconds retry_ = kFirstRetry;  // before the next attempt to connect
    std::string status_;                        // the last status given
    bool status_due_ = false;                   // not yet published on this connection
    std::deque<Message> discovery_;             // this connection's, not yet published
    std::deque<EventRow> events_;               // oldest first
    std::size_t events_lost_ = 0;               // dropped from a full queue, not yet told
    std::size_t readings_dropped_ = 0;
    bool dropping_said_ = false;
    std::map<int, bool> in_flight_;  // message id -> QoS 1
    std::set<int> done_early_;       // published before their id was recorded
    std::size_t acks_in_flight_ = 0;
    std::size_t readings_in_flight_ = 0;
    std::uint64_t connections_ = 0;  // lost so far: a count from before one is not taken back
    bool refusal_said_ = false;
    bool tls_said_ = false;
    std::deque<Report> reports_;
    std::thread sender_;
    std::thread network_;
};

}  // namespace core
