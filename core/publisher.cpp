// SPDX-License-Identifier: MIT
#include "core/publisher.h"

#include <mosquitto.h>
#ifdef _WIN32
#include <winsock2.h>  // WSABASEERR
#endif

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/log_file.h"
#include "core/publish_json.h"
#include "core/publisher_tls.h"

namespace core {
namespace {

// libmosquitto's process-wide set-up, once; never undone, as other publishers may still run.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

constexpr const char* kOnlineStatus = "{\"state\":\"online\"}";

// The panel's readings, handed to the publisher's own queue.
class PublishedReadings final : public ReadingConsumer {
public:
    explicit PublishedReadings(std::shared_ptr<Publisher> publisher)
        : publisher_(std::move(publisher)) {}
    Lane TakesOn() const override { return Lane::kDeviceThread; }
    std::string Name() const override { return "the publisher"; }
    void Take(const Reading& reading) override { publisher_->PublishReading(reading); }
    std::optional<Report> TakeReport() override { return publisher_->TakeReport(); }
    // The publisher goes on for the events written after the last reading; its owner closes it.
    std::vector<Report> Finish() override {
        std::vector<Report> unsaid;
        while (std::optional<Report> report = publisher_->TakeReport()) {
            unsaid.push_back(std::move(*report));
        }
        return unsaid;
    }

private:
    std::shared_ptr<Publisher> publisher_;
};

}  // namespace

#ifndef _WIN32
// Debian's folder of the system's certificate authorities, which OpenSSL reads itself.
int TrustSystemCertificates(mosquitto* mosq, const std::string&, std::string*) {
    return mosquitto_tls_set(mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
}
#endif

std::string Publisher::LibraryError(int rc) {
#ifdef _WIN32
    // Where the library's sockets failed, errno holds Windows' socket error (WSAGetLastError),
    // which the C library has no words for: the system's are used.
    if (rc == MOSQ_ERR_ERRNO && errno >= WSABASEERR) {
        return SystemMessage(static_cast<unsigned long>(errno));
    }
#endif
    return mosquitto_strerror(rc);
}

Publisher::Publisher(Options options)
    : options_(std::move(options)),
      broker_(options_.url.Broker()),
      readings_topic_(Topic("readings")),
      status_(kOnlineStatus) {}

std::shared_ptr<Publisher> Publisher::Start(Options options, std::string* error) {
    std::shared_ptr<Publisher> publisher(new Publisher(std::move(options)));
    if (!publisher->Begin(error)) return nullptr;
    return publisher;
}

bool Publisher::Begin(std::string* error) {
    InitLibrary();
    const auto refused = [&](const std::string& what, int rc, const std::string& cause = "") {
        *error = "cannot publish to " + broker_ + ": " + what + ": " +
                 (cause.empty() ? LibraryError(rc) : cause);
        return false;
    };
    // A fresh session each time, under an identifier the library makes: two processes given the
    // same rig name never take each other's connection over.
    mosq_ = mosquitto_new(nullptr, true, this);
    if (!mosq_) return refused("the MQTT library could not start", MOSQ_ERR_NOMEM);
    const std::string offline = OfflineStatusJson();
    int rc = mosquitto_will_set(mosq_, Topic("status").c_str(), static_cast<int>(offline.size()),
                                offline.data(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS) return refused("the last will", rc);
    if (options_.credentials) {
        rc = mosquitto_username_pw_set(mosq_, options_.credentials->username.c_str(),
                                       options_.credentials->password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) return refused("the user name and password", rc);
    }
    if (options_.url.tls) {
        const std::string& ca = options_.url.ca_file;
        if (!ca.empty()) {
            rc = mosquitto_tls_set(mosq_, ca.c_str(), nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) return refused("the CA file '" + ca + "'", rc);
        } else {
            std::string cause;
            rc = TrustSystemCertificates(mosq_, options_.url.host, &cause);
            if (rc != MOSQ_ERR_SUCCESS) return refused("the system's certificates", rc, cause);
        }
    }
    // Each message goes out as it is handed over: with Nagle's algorithm a message written while
    // the one before it is unacknowledged waits for the broker's delayed ACK, 40 ms on Linux.
    rc = mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    if (rc != MOSQ_ERR_SUCCESS) return refused("TCP_NODELAY", rc);
    // Our own thread runs the library's loop: its loop_forever gives up for good on a host name
    // that does not resolve or a TLS error, and a rig must keep trying for days.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &Publisher::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &Publisher::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &Publisher::OnPublish);
    mosquitto_log_callback_set(mosq_, &Publisher::OnLog);
    network_ = std::thread([this] { Network(); });
    sender_ = std::thread([this] { Send(); });
    return true;
}

Publisher::~Publisher() {
    Close();
    if (mosq_) mosquitto_destroy(mosq_);
}

std::string Publisher::Topic(const std::string& leaf) const {
    return options_.url.prefix + '/' + options_.rig + '/' + leaf;
}

void Publisher::PublishStatus(std::string json) {
    {
        const std::lock_guard lock(mutex_);
        if (closing_) return;
        status_ = std::move(json);
        status_due_ = true;
    }
    wake_.notify_all();
}

void Publisher::TakeStatus(const RigStatus& status) {
    RigStatus told = status;
    if (told.port.empty()) told.port = options_.port;
    PublishStatus(StatusJson(told));
}

void Publisher::PublishReading(const Reading& reading) {
    std::uint64_t connection = 0;
    {
        const std::lock_guard lock(mutex_);
        if (closing_) return;
        const bool away = !connected_;
        if (away || readings_in_flight_ >= kReadingsInFlight) {
            ++readings_dropped_;
            const bool early = !ever_connected_ && std::chrono::steady_clock::now() - started_ <
                                                       options_.first_connect_grace;
            if (!dropping_said_ && !early) {
                dropping_said_ = true;
                Say(away ? "the broker " + broker_ +
                               " is not reachable: readings are not published until it is back"
                         : "the broker " + broker_ +
                               " is not taking readings fast enough: readings are being dropped");
            }
            return;
        }
        if (dropping_said_) {
            Say("publishing readings to " + broker_ +
                " again: " + std::to_string(readings_dropped_) + " readings were dropped");
            dropping_said_ = false;
        }
        readings_dropped_ = 0;
        ++readings_in_flight_;
        connection = connections_;
    }
    // Handed to the library here, on the caller's thread: it only queues the packet and wakes its
    // network thread, so a reading costs one switch of threads rather than two.
    const std::string payload = ReadingJson(reading);
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, readings_topic_.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 0, false);
    const std::lock_guard lock(mutex_);
    if (rc == MOSQ_ERR_SUCCESS && done_early_.erase(mid) == 0) {
        // One taken as the connection went is gone with it, and was counted out already.
        if (connection == connections_) in_flight_[mid] = false;
        return;
    }
    // Not taken (the connection just went), or already written to the socket.
    if (connection == connections_) --readings_in_flight_;
    if (rc != MOSQ_ERR_SUCCESS) ++readings_dropped_;
}

void Publisher::TakeEvent(const EventRow& row) {
    {
        const std::lock_guard lock(mutex_);
        if (closing_) return;
        if (events_.size() >= kQueueEvents) {
            events_.pop_front();  // the newest tell the most of where the rig is now
            if (events_lost_++ == 0) {
                Say("the broker " + broker_ + " has not taken the events for a while: the oldest " +
                    "waiting are being dropped");
            }
        }
        events_.push_back(row);
    }
    wake_.notify_all();
}

std::optional<Report> Publisher::TakeReport() {
    const std::lock_guard lock(mutex_);
    if (reports_.empty()) return std::nullopt;
    Report report = std::move(reports_.front());
    reports_.pop_front();
    return report;
}

bool Publisher::Connected() const {
    const std::lock_guard lock(mutex_);
    return connected_;
}

// The broker is not the operator's to fix mid-run: standard error, never a box.
void Publisher::Say(std::string text) {
    reports_.push_back({std::move(text), false, true});
    if (options_.say) wake_.notify_all();  // the sender says it, outside the lock
}

// Hands one message at a time to the library while connected, within the windows of messages in
// flight. The lock is let go of around every library call.
void Publisher::Send() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto acks_free = [this] { return acks_in_flight_ < kAcksInFlight; };
        const auto sayable = [this] { return options_.say && !reports_.empty(); };
        wake_.wait(lock, [&] {
            return stopping_ || sayable() ||
                   (connected_ && (status_due_ || !discovery_.empty() || !events_.empty()) &&
                    acks_free());
        });
        if (stopping_) return;
        if (sayable()) {
            const Report report = std::move(reports_.front());
            reports_.pop_front();
            lock.unlock();
            options_.say(report.text);
            lock.lock();
            continue;
        }
        Message message;
        std::optional<EventRow> event;
        if (status_due_ && acks_free()) {
            message = {Topic("status"), status_, 1, true};
            status_due_ = false;
        } else if (!discovery_.empty() && acks_free()) {
            message = std::move(discovery_.front());
            discovery_.pop_front();
        } else {
            event = std::move(events_.front());
            events_.pop_front();
            message = {Topic("events"), "", 1, false};
        }
        ++acks_in_flight_;
        lock.unlock();
        if (event) message.payload = EventJson(*event);
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, message.topic.c_str(),
                                         static_cast<int>(message.payload.size()),
                                         message.payload.data(), message.qos, message.retain);
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS && done_early_.erase(mid) == 0) {
            in_flight_[mid] = true;
            continue;
        }
        --acks_in_flight_;
        // A QoS 1 message the library does not take now is one it will never take (too large,
        // out of memory): dropped like a reading, not retried for ever.
        if (rc != MOSQ_ERR_SUCCESS && event) ++events_lost_;
        wake_.notify_all();
    }
}

void Publisher::Close() {
    {
        std::unique_lock lock(mutex_);
        if (closed_) return;
        closed_ = true;
        closing_ = true;  // nothing more is taken
        if (connected_) {
            status_ = OfflineStatusJson();
            status_due_ = true;
            wake_.notify_all();
            wake_.wait_for(lock, kCloseWait, [this] {
                return !connected_ || (!status_due_ && events_.empty() && acks_in_flight_ == 0);
            });
        }
        stopping_ = true;
    }
    wake_.notify_all();
    if (sender_.joinable()) sender_.join();
    if (options_.say) {
        while (std::optional<Report> report = TakeReport()) options_.say(report->text);
    }
    if (network_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            disconnecting_ = true;
            disconnect_by_ = std::chrono::steady_clock::now() + kDisconnectWait;
        }
        mosquitto_disconnect(mosq_);  // the network thread sends it, then ends
        wake_.notify_all();
        network_.join();
    }
}

std::unique_ptr<ReadingConsumer> Publisher::Readings(std::shared_ptr<Publisher> publisher) {
    return std::make_unique<PublishedReadings>(std::move(publisher));
}

}  // namespace core
