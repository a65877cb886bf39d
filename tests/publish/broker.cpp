// SPDX-License-Identifier: MIT
#include "tests/publish/broker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace publish_test {

// Runs a real mosquitto process on a loopback port for tests and gathers what it delivers to a
// subscribing client. A Broker chooses its port and writes its configuration when constructed, but
// no process exists until Start, which returns once a TCP connection succeeds; after Stop or Kill
// another Start reuses both. A Subscriber's constructor blocks until its subscription is
// acknowledged, so the broker must be up by then or within ten seconds. After that libmosquitto's
// network thread runs the callbacks, which share subscribed_ and received_ with the test's thread
// under mutex_ and signal changed_.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed sin_port asks the kernel to pick an unused port; getsockname then writes the
    // chosen one back into address.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        throw std::runtime_error("no free port on the loopback");
    }
    close(fd);
    return ntohs(address.sin_port);
}

namespace {

// A completed TCP connection is enough. Neither MQTT nor TLS is spoken, so the same probe serves
// plain and TLS listeners.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

// With -c the file is created anew, so a second call on the same path leaves only the second user.
void AddUser(const std::string& path, const std::string& user, const std::string& password) {
    const test_support::Finished made = test_support::run(
        test_support::Launch({"/usr/bin/mosquitto_passwd", "-c", "-b", path, user, password}));
    if (made.status != 0) throw std::runtime_error("mosquitto_passwd: " + made.err);
}

void MakeCertificates(const test_support::TempDir& dir, const std::string& name) {
    const std::string base = (dir / name).string();
    std::ofstream(base + ".ext") << "subjectAltName=IP:127.0.0.1\n";
    // The order matters: the last step signs the second's request with the first's key. For the
    // name "lab" they leave lab-ca.key and lab-ca.crt, then lab.key and lab.csr, then lab.crt.
    // -nodes leaves the keys without a passphrase, so nothing prompts for one.
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
         "/CN=" + name + " test CA", "-keyout", base + "-ca.key", "-out", base + "-ca.crt"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", base + ".key",
         "-out", base + ".csr"},
        {"x509", "-req", "-days", "1", "-in", base + ".csr", "-CA", base + "-ca.crt", "-CAkey",
         base + "-ca.key", "-CAcreateserial", "-extfile", base + ".ext", "-out", base + ".crt"},
    };
    for (std::vector<std::string> step : steps) {
        // The loop works on a copy, so the program can go in front; step[1] is then the
        // subcommand, "req" or "x509", for the error.
        step.insert(step.begin(), "/usr/bin/openssl");
        const test_support::Finished made = test_support::run(test_support::Launch(step));
        if (made.status != 0) throw std::runtime_error("openssl " + step[1] + ": " + made.err);
    }
}

Broker::Broker(const test_support::TempDir& dir, std::string password_file, std::optional<Tls> tls)
    : config_((dir / "mosquitto.conf").string()),
      log_((dir / "mosquitto.log").string()),
      port_(FreePort()),
      tls_(tls.has_value()) {
    std::ofstream config(config_);
    config << "listener " << port_ << " 127.0.0.1\n";
    if (tls) config << "certfile " << tls->cert << "\nkeyfile " << tls->key << '\n';
    if (password_file.empty()) {
        config << "allow_anonymous true\n";
    } else {
        config << "allow_anonymous false\npassword_file " << password_file << '\n';
    }
    // A restarted broker therefore begins with no retained messages and no sessions; what it holds
    // after Start was published since.
    config << "persistence false\n";
    // As root (in CI) it would otherwise drop to the user mosquitto, who may not read our files.
    if (geteuid() == 0) config << "user root\n";
}

Broker::~Broker() { Stop(); }

std::string Broker::Url(const std::string& prefix) const {
    return std::string(tls_ ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(port_) +
           (prefix.empty() ? "" : "/" + prefix);
}

void Broker::Start() {
    test_support::Launch launch({"/usr/sbin/mosquitto", "-c", config_});
    launch.stdout_file = log_;
    launch.stderr_file = log_;
    process_ = std::make_unique<test_support::Process>(launch);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port_)) {
        // A zero wait only polls. A broker that has already exited, say over its configuration, is
        // reported here rather than after the full ten seconds.
        if (process_->wait_for(std::chrono::milliseconds(0))) {
            throw std::runtime_error("mosquitto ended at once; see " + log_);
        }
        if (std::chrono::steady_clock::now() > until) {
            throw std::runtime_error("mosquitto does not listen on port " + std::to_string(port_));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Broker::Stop() {
    if (process_) process_->stop(SIGTERM);
    // Leaves process_ null, so a second Stop, or the destructor after Kill, does nothing.
    process_.reset();
}

void Broker::Pause() {
    // End a paused broker with Kill: SIGKILL acts on a stopped process, while SIGTERM stays
    // pending until it is continued.
    if (process_) kill(process_->pid(), SIGSTOP);
}

void Broker::Kill() {
    if (process_) process_->stop(SIGKILL);
    process_.reset();
}

Subscriber::Subscriber(int port, std::string topic) : topic_(std::move(topic)) {
    mosquitto_lib_init();
    // A null id lets the library make one up, which it allows only with a clean session. `this`
    // comes back to the callbacks as `self`.
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq_, &Subscriber::OnConnect);
    mosquitto_message_callback_set(mosq_, &Subscriber::OnMessage);
    mosquitto_subscribe_callback_set(mosq_, &Subscriber::OnSubscribe);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    // Only prepares the connection; the thread begun by the next call carries it out. The
    // callbacks are set before that, so no acknowledgement can slip by.
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 10);
    mosquitto_loop_start(mosq_);
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return subscribed_; })) {
        throw std::runtime_error("the subscriber could not subscribe");
    }
}

Subscriber::~Subscriber() {
    // Disconnecting first lets the network thread finish, as loop_stop without force waits for it.
    // Only then may mosq_ and the members the callbacks use go away.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void Subscriber::OnConnect(mosquitto* mosq, void* self, int rc) {
    auto& subscriber = *static_cast<Subscriber*>(self);
    if (rc != 0) return;
    // Subscribing here rather than once in the constructor matters because a clean session's
    // subscriptions are lost with the connection.
    mosquitto_subscribe(mosq, nullptr, subscriber.topic_.c_str(), 1);
}

// Acknowledged: whatever is published from now on reaches this subscriber.
void Subscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto& subscriber = *static_cast<Subscriber*>(self);
    // Setting the flag under the mutex keeps the notification from falling between the
    // constructor's check and its sleep.
    const std::lock_guard lock(subscriber.mutex_);
    subscriber.subscribed_ = true;
    subscriber.changed_.notify_all();
}

void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& subscriber = *static_cast<Subscriber*>(self);
    const std::lock_guard lock(subscriber.mutex_);
    // The library frees the message after the callback, so topic and payload are copied. The
    // payload is taken by length, as it may hold NUL bytes.
    subscriber.received_.push_back({message->topic,
                                    std::string(static_cast<const char*>(message->payload),
                                                static_cast<std::size_t>(message->payloadlen)),
                                    message->retain});
    subscriber.changed_.notify_all();
}

bool Subscriber::WaitFor(const std::function<bool(const std::vector<Received>&)>& done,
                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // `done` is tried before any waiting, so messages already received count. It runs with mutex_
    // held and must not call All or On, which lock it again.
    return changed_.wait_for(lock, timeout, [&] { return done(received_); });
}

std::vector<Received> Subscriber::All() {
    const std::lock_guard lock(mutex_);
    return received_;
}

std::vector<Received> Subscriber::On(const std::string& topic) {
    std::vector<Received> on;
    // Filters a copy taken by All, so the network thread can go on adding messages meanwhile.
    for (const Received& received : All()) {
        if (received.topic == topic) on.push_back(received);
    }
    return on;
}

}  // namespace publish_test
