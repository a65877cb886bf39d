// SPDX-License-Identifier: MIT
// The Windows end of the libmosquitto test: the cross-built library, on its own network thread,
// reaches a broker and publishes.
//
//   mosquitto_probe HOST PORT TOPIC PAYLOAD [CAFILE]
//
// Connects (with CAFILE: over TLS, the broker's certificate verified against it), subscribes to
// TOPIC, publishes PAYLOAD there at QoS 1, and waits for the broker's
// acknowledgement and for its own message to come back. Prints one line on stdout: "published"
// when all of that happened, else what did not (exit status 1).
#include <fcntl.h>
#include <io.h>
#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

// What the library's thread has seen, handed to the main thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int connack = -1;
    bool subscribed = false;
    int acked_mid = -1;
    std::string echo;

    template <typename Pred>
    bool wait(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, pred);
    }
    template <typename Change>
    void set(Change change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

// The library's words for `rc`. For a system error they are strerror(errno), and on Windows errno
// holds the socket error (WSAGetLastError), for which strerror has no words: its number follows.
std::string describe(int rc) {
    std::string words = mosquitto_strerror(rc);
    if (rc == MOSQ_ERR_ERRNO) {
        words += " (error " + std::to_string(errno) + ")";
    }
    return words;
}

int fail(const std::string& what) {
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
    return 1;
}

int run(const char* host, int port, const char* topic, const std::string& payload,
        const char* cafile) {
    Seen seen;
    mosquitto* mosq = mosquitto_new(nullptr, true, &seen);
    if (mosq == nullptr) {
        return fail("mosquitto_new failed");
    }
    if (cafile != nullptr) {
        const int rc = mosquitto_tls_set(mosq, cafile, nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(mosq);
            return fail(std::string("mosquitto_tls_set: ") + describe(rc));
        }
    }
    mosquitto_connect_callback_set(mosq, [](mosquitto*, void* obj, int rc) {
        auto& s = *static_cast<Seen*>(obj);
        s.set([&] { s.connack = rc; });
    });
    mosquitto_subscribe_callback_set(mosq, [](mosquitto*, void* obj, int, int, const int*) {
        auto& s = *static_cast<Seen*>(obj);
        s.set([&] { s.subscribed = true; });
    });
    mosquitto_publish_callback_set(mosq, [](mosquitto*, void* obj, int mid) {
        auto& s = *static_cast<Seen*>(obj);
        s.set([&] { s.acked_mid = mid; });
    });
    mosquitto_message_callback_set(mosq, [](mosquitto*, void* obj, const mosquitto_message* m) {
        auto& s = *static_cast<Seen*>(obj);
        s.set([&] { s.echo.assign(static_cast<const char*>(m->payload), m->payloadlen); });
    });

    int rc = mosquitto_connect(mosq, host, port, 30);
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq);
        return fail(std::string("mosquitto_connect: ") + describe(rc));
    }
    rc = mosquitto_loop_start(mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq);
        return fail(std::string("mosquitto_loop_start: ") + describe(rc));
    }

    std::string problem;
    int mid = -1;
    if (!seen.wait([&] { return seen.connack >= 0; })) {
        problem = "no CONNACK";
    } else if (seen.connack != 0) {
        problem = std::string("connection refused: ") + mosquitto_connack_string(seen.connack);
    } else if ((rc = mosquitto_subscribe(mosq, nullptr, topic, 1)) != MOSQ_ERR_SUCCESS) {
        problem = std::string("mosquitto_subscribe: ") + describe(rc);
    } else if (!seen.wait([&] { return seen.subscribed; })) {
        problem = "no SUBACK";
    } else if ((rc = mosquitto_publish(mosq, &mid, topic, static_cast<int>(payload.size()),
                                       payload.data(), 1, false)) != MOSQ_ERR_SUCCESS) {
        problem = std::string("mosquitto_publish: ") + describe(rc);
    } else if (!seen.wait([&] { return seen.acked_mid == mid; })) {
        problem = "no PUBACK";
    } else if (!seen.wait([&] { return !seen.echo.empty(); })) {
        problem = "its own message never came back";
    } else if (seen.echo != payload) {
        problem = "came back as \"" + seen.echo + "\"";
    }

    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    return problem.empty() ? (std::printf("published\n"), std::fflush(stdout), 0) : fail(problem);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: mosquitto_probe HOST PORT TOPIC PAYLOAD [CAFILE]\n");
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n alone, as the Linux side reads them
    mosquitto_lib_init();
    const int status =
        run(argv[1], std::atoi(argv[2]), argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
    mosquitto_lib_cleanup();
    return status;
}
