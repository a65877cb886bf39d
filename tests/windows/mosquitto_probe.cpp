// SPDX-License-Identifier: MIT
// The Windows end of the libmosquitto test: the cross-built library, on its own network thread,
// reaches a broker and publishes.
//
//   mosquitto_probe HOST PORT TOPIC PAYLOAD [CAFILE | system]
//   mosquitto_probe --trust CAFILE
//
// Connects (with CAFILE: over TLS, the broker's certificate verified against it; with "system":
// over TLS as the publisher makes it, against the system's root certificates), subscribes to
// TOPIC, publishes PAYLOAD there at QoS 1, and waits for the broker's
// acknowledgement and for its own message to come back. Prints one line on stdout: "published"
// when all of that happened, else what did not (exit status 1; "TLS: " and OpenSSL's words
// for a handshake that failed). With --trust, adds the PEM
// certificate in CAFILE to the user's store of root certificates instead, and prints "trusted".
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <mosquitto.h>
#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "core/publisher_tls.h"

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
    std::string tls_error;  // the first OpenSSL error the library logged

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
    if (cafile != nullptr && std::string(cafile) == "system") {
        std::string cause;
        const int rc = core::TrustSystemCertificates(mosq, host, &cause);
        if (rc != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(mosq);
            return fail("the system's certificates: " + (cause.empty() ? describe(rc) : cause));
        }
    } else if (cafile != nullptr) {
        const int rc = mosquitto_tls_set(mosq, cafile, nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(mosq);
            return fail(std::string("mosquitto_tls_set: ") + describe(rc));
        }
    }
    // What the library logs as an error, on stderr. A TLS handshake that fails does so in
    // mosquitto_connect or, when the broker answered after it returned, on the library's thread:
    // either way OpenSSL's words end the wait.
    mosquitto_log_callback_set(mosq, [](mosquitto*, void* obj, int level, const char* text) {
        if (level != MOSQ_LOG_ERR) return;
        std::fprintf(stderr, "%s\n", text);
        auto& s = *static_cast<Seen*>(obj);
        if (std::string(text).find("OpenSSL") == std::string::npos) return;
        s.set([&] {
            if (s.tls_error.empty()) s.tls_error = text;
        });
    });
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
    if (rc == MOSQ_ERR_TLS && !seen.tls_error.empty()) {
        mosquitto_destroy(mosq);
        return fail("TLS: " + seen.tls_error);
    }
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
    if (!seen.wait([&] { return seen.connack >= 0 || !seen.tls_error.empty(); })) {
        problem = "no CONNACK";
    } else if (!seen.tls_error.empty()) {
        problem = "TLS: " + seen.tls_error;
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

// The PEM certificate in `cafile` into the current user's ROOT store, as a user who trusts it
// would put it there.
int trust(const char* cafile) {
    std::ifstream in(cafile);
    std::stringstream pem;
    pem << in.rdbuf();
    const std::string text = pem.str();
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return fail("not a PEM certificate: " + std::string(cafile));
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
    if (!CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(), size)) {
        return fail("CertAddEncodedCertificateToSystemStoreW failed: " +
                    std::to_string(GetLastError()));
    }
    std::printf("trusted\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n alone, as the Linux side reads them
    if (argc == 3 && std::string(argv[1]) == "--trust") {
        return trust(argv[2]);
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: mosquitto_probe HOST PORT TOPIC PAYLOAD [CAFILE | system]\n"
                     "       mosquitto_probe --trust CAFILE\n");
        return 2;
    }
    mosquitto_lib_init();
    const int status =
        run(argv[1], std::atoi(argv[2]), argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
    mosquitto_lib_cleanup();
    return status;
}
