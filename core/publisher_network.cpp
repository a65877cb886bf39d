// SPDX-License-Identifier: MIT
// The publisher's side of the network: the thread that runs libmosquitto's loop and reconnects,
// and the library's callbacks, which run on that thread.
#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/publish_json.h"
#include "core/publisher.h"

namespace core {

namespace {
// How long one turn of the loop waits on the socket at most: a publish or a disconnect wakes it
// at once through the library's own pipe, so this only paces the keep-alive checks.
constexpr int kLoopWaitMs = 1000;
}  // namespace

// Connects, runs the loop while connected, and after a failure or a lost connection waits 1 s,
// 2 s, 4 s ... 60 s before trying again (1 s again once a connection was made).
void Publisher::Network() {
    int rc = mosquitto_connect_async(mosq_, options_.url.host.c_str(), options_.url.port,
                                     kKeepAliveSeconds);
    for (;;) {
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop(mosq_, kLoopWaitMs, 1);
        {
            std::unique_lock lock(mutex_);
            // Closing: once the DISCONNECT is out, or a broker that does not read has had its
            // chance.
            if (disconnecting_ && (rc != MOSQ_ERR_SUCCESS || !connected_ ||
                                   std::chrono::steady_clock::now() > disconnect_by_)) {
                return;
            }
            if (rc == MOSQ_ERR_SUCCESS) continue;
            connected_ = false;
            const std::chrono::seconds wait = retry_;
            retry_ = std::min(retry_ * 2, kLastRetry);
            if (wake_.wait_for(lock, wait, [this] { return disconnecting_; })) return;
        }
        rc = mosquitto_reconnect_async(mosq_);
    }
}

void Publisher::OnConnect(mosquitto*, void* self, int rc) {
    auto& publisher = *static_cast<Publisher*>(self);
    {
        const std::lock_guard lock(publisher.mutex_);
        if (rc != 0) {
            publisher.connected_ = false;
            if (!publisher.refusal_said_) {
                publisher.refusal_said_ = true;
                const auto& credentials = publisher.options_.credentials;
                publisher.Say("the broker " + publisher.broker_ + " refused the connection" +
                              (credentials ? " as user '" + credentials->username + "'" : "") +
                              ": " + mosquitto_connack_string(rc));
            }
            return;
        }
        publisher.connected_ = true;
        publisher.ever_connected_ = true;
        publisher.retry_ = kFirstRetry;
        publisher.status_due_ = true;  // retained again, whatever the broker kept
        publisher.discovery_.clear();
        if (publisher.options_.discovery) {
            for (DiscoveryMessage& message :
                 DiscoveryMessages(publisher.options_.url.prefix, publisher.options_.rig)) {
                publisher.discovery_.push_back(
                    {std::move(message.topic), std::move(message.payload), 1, true});
            }
        }
        publisher.refusal_said_ = false;
        publisher.tls_said_ = false;
        if (publisher.events_lost_ > 0) {
            publisher.Say(std::to_string(publisher.events_lost_) +
                          " events were not published to " + publisher.broker_);
            publisher.events_lost_ = 0;
        }
    }
    publisher.wake_.notify_all();
}

void Publisher::OnDisconnect(mosquitto*, void* self, int) {
    auto& publisher = *static_cast<Publisher*>(self);
    {
        const std::lock_guard lock(publisher.mutex_);
        publisher.connected_ = false;
        // The readings the library still held are gone with the connection; QoS 1 messages it
        // keeps, and sends again on the next one.
        for (auto it = publisher.in_flight_.begin(); it != publisher.in_flight_.end();) {
            it = it->second ? std::next(it) : publisher.in_flight_.erase(it);
        }
        publisher.readings_in_flight_ = 0;
        ++publisher.connections_;
        publisher.done_early_.clear();
    }
    publisher.wake_.notify_all();
}

// Wakes the sender only when a window was full, and Close while it waits for the last
// acknowledgements: a wake-up for every message sent would be a third thread switch a reading.
void Publisher::OnPublish(mosquitto*, void* self, int mid) {
    auto& publisher = *static_cast<Publisher*>(self);
    bool wake = false;
    {
        const std::lock_guard lock(publisher.mutex_);
        const auto it = publisher.in_flight_.find(mid);
        if (it == publisher.in_flight_.end()) {
            publisher.done_early_.insert(mid);  // the sender has not recorded it yet
        } else {
            std::size_t& in_flight =
                it->second ? publisher.acks_in_flight_ : publisher.readings_in_flight_;
            wake =
                publisher.closing_ || in_flight == (it->second ? kAcksInFlight : kReadingsInFlight);
            --in_flight;
            publisher.in_flight_.erase(it);
        }
    }
    if (wake) publisher.wake_.notify_all();
}

// The library says why a TLS connection failed only in its log: a certificate that does not
// verify is told once, naming the broker and OpenSSL's words.
void Publisher::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    if (std::strstr(text, "OpenSSL") == nullptr && std::strstr(text, "TLS") == nullptr) return;
    auto& publisher = *static_cast<Publisher*>(self);
    const std::lock_guard lock(publisher.mutex_);
    if (publisher.tls_said_) return;
    publisher.tls_said_ = true;
    const bool verify = std::strstr(text, "certificate verify failed") != nullptr;
    publisher.Say("cannot publish to " + publisher.broker_ + ": " +
                  (verify ? "its certificate does not verify (" + std::string(text) + ")"
                          : "the TLS connection failed (" + std::string(text) + ")"));
}

}  // namespace core
