// SPDX-License-Identifier: MIT
// A real mosquitto on a free loopback port, started by the test, and a subscriber to everything
// under a prefix that keeps what it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

struct mosquitto;
struct mosquitto_message;

namespace publish_test {

class Broker {
public:
    // A TLS listener's certificate and key, in PEM files.
    struct Tls {
        std::string cert;
        std::string key;
    };
    // `password_file`: mosquitto_passwd's file of users; empty: anyone may connect.
    explicit Broker(const test_support::TempDir& dir, std::string password_file = "",
                    std::optional<Tls> tls = std::nullopt);
    ~Broker();

    int Port() const { return port_; }
    std::string Url(const std::string& prefix = "") const;  // mqtt://, or mqtts:// with TLS
    // Starts it (again, on the same port) and waits until it accepts connections.
    void Start();
    // SIGTERM, and waits for it to end.
    void Stop();
    // SIGSTOP: its connections stay open and nothing is answered.
    void Pause();
    // SIGKILL: its connections drop as when its computer fails.
    void Kill();

private:
    std::string config_;
    std::string log_;
    int port_ = 0;
    bool tls_ = false;
    std::unique_ptr<test_support::Process> process_;
};

// A port on the loopback nobody listens on now.
int FreePort();

// A certificate authority, and a certificate for 127.0.0.1 it signs, made with openssl in `dir`:
// <name>-ca.crt, <name>.crt and <name>.key.
void MakeCertificates(const test_support::TempDir& dir, const std::string& name);

// A new mosquitto password file at `path` holding `user` and `password`.
void AddUser(const std::string& path, const std::string& user, const std::string& password);

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class Subscriber {
public:
    // Subscribes to `topic` (wildcards allowed) on 127.0.0.1:`port`, again after each reconnect.
    Subscriber(int port, std::string topic);
    ~Subscriber();

    // Waits until `done` holds for what was received (checked under the lock), `timeout` at most.
    bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done,
                 std::chrono::milliseconds timeout);
    std::vector<Received> All();
    // The messages received on `topic`, oldest first.
    std::vector<Received> On(const std::string& topic);

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    std::string topic_;
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<Received> received_;
};

}  // namespace publish_test
