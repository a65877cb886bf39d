// SPDX-License-Identifier: MIT
// libmosquitto as the Windows build links it (cross-built from Debian's source package), under
// Wine, against a real broker on a free loopback port: the probe
// (tests/windows/mosquitto_probe.cpp) publishes, and Debian's mosquitto_sub on Linux receives what
// it published.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_prefix.h"

namespace {

using namespace std::chrono_literals;
using test_support::Launch;
using test_support::Process;
using windows_test::WinePrefix;

// A loopback port nothing listens on (the kernel's pick; free again once closed).
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A certificate authority and a broker certificate it signed for 127.0.0.1, made with openssl.
class Certificates {
public:
    Certificates() : dir_("mqtt-tls") {
        make("ca", {"-x509", "-subj", "/CN=ledpanel test CA", "-days", "2"});
        make("server", {"-subj", "/CN=127.0.0.1"});
        std::ofstream(dir_ / "san.cnf") << "subjectAltName=IP:127.0.0.1\n";
        openssl({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey",
                 path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", path("san.cnf"),
                 "-out", path("server.crt")});
        // An authority that signed nothing the broker has.
        make("other", {"-x509", "-subj", "/CN=another CA", "-days", "2"});
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    void make(const std::string& name, std::vector<std::string> args) {
        std::vector<std::string> req{"req",
                                     "-newkey",
                                     "ec",
                                     "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1",
                                     "-nodes",
                                     "-keyout",
                                     path(name + ".key"),
                                     "-out"};
        const bool self_signed = args.front() == "-x509";
        req.push_back(path(name + (self_signed ? ".crt" : ".csr")));
        req.insert(req.end(), args.begin(), args.end());
        openssl(req);
    }
    static void openssl(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        const test_support::Finished made = test_support::run(Launch(args));
        if (made.status != 0) {
            throw std::runtime_error("openssl failed: " + made.err);
        }
    }

    test_support::TempDir dir_;
};

// Debian's broker on a port of its own, anonymous clients allowed, its log kept for a failure;
// with certificates, over TLS only.
class Broker {
public:
    explicit Broker(const Certificates* tls = nullptr)
        : dir_("mosquitto"), port_(free_port()), process_(launch(tls)) {
        for (int i = 0; i < 100 && !accepts(port_); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        if (!accepts(port_)) {
            throw std::runtime_error("the broker never listened:\n" + log());
        }
    }

    int port() const { return port_; }
    std::string log() const { return read_file(dir_ / "broker.log"); }
    // Whether its log comes to say `text` within 10 s.
    bool logged(const std::string& text) const {
        for (int i = 0; i < 200; ++i) {
            if (log().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    Launch launch(const Certificates* tls) {
        std::ofstream conf(dir_ / "mosquitto.conf");
        conf << "listener " << port_ << " 127.0.0.1\n"
             << "allow_anonymous true\n"
             << "log_type all\n";
        // Started as root, it would become user mosquitto before reading the test's private
        // certificates.
        if (::geteuid() == 0) {
            conf << "user root\n";
        }
        if (tls != nullptr) {
            conf << "cafile " << tls->path("ca.crt") << "\n"
                 << "certfile " << tls->path("server.crt") << "\n"
                 << "keyfile " << tls->path("server.key") << "\n";
        }
        conf.close();
        Launch l({"/usr/sbin/mosquitto", "-c", (dir_ / "mosquitto.conf").string()});
        l.stdout_file = l.stderr_file = (dir_ / "broker.log").string();
        return l;
    }

    test_support::TempDir dir_;
    int port_;
    Process process_;
};

// The probe under Wine; with a CA file, over TLS (the file named on drive Z:, which is / there);
// with "system", over TLS against the system's root certificates.
test_support::Finished run_probe(const WinePrefix& wine, int port, const std::string& topic,
                                 const std::string& payload, const std::string& cafile = "",
                                 const std::string& host = "127.0.0.1") {
    std::vector<std::string> argv{windows_test::required_env("LEDPANEL_MOSQUITTO_PROBE"), host,
                                  std::to_string(port), topic, payload};
    if (!cafile.empty()) {
        argv.push_back(cafile == "system" ? cafile : "Z:" + cafile);
    }
    return test_support::run(wine.launch(argv));
}

TEST(MosquittoUnderWine, PublishesThroughTheBrokerToASubscriberOnLinux) {
    Broker broker;
    const std::string topic = "ledpanel/link-test/status";
    const std::string payload = R"({"state": "online", "from": "Windows"})";

    // Nothing is published before the broker has the subscription (its log says so: the
    // subscriber's own output comes through a pipe, in a block when it ends).
    Process sub(
        Launch({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.port()),
                "-t", "ledpanel/#", "-v", "-C", "1", "-W", "240"}));
    ASSERT_TRUE(broker.logged("Sending SUBACK")) << "mosquitto_sub never subscribed\n"
                                                 << broker.log();

    WinePrefix wine;
    const test_support::Finished probe = run_probe(wine, broker.port(), topic, payload);
    EXPECT_EQ(probe.status, 0) << probe.out << probe.err << broker.log();
    EXPECT_EQ(probe.out, "published\n") << probe.err;

    const std::optional<std::string> line = sub.line(30s);
    ASSERT_TRUE(line) << "mosquitto_sub received nothing\n" << broker.log();
    EXPECT_EQ(*line, topic + " " + payload);
    EXPECT_EQ(sub.wait(), 0);
}

// The library says a refused connection through errno, which holds Winsock's error there
// (WSAECONNREFUSED, 10061), not a C library one: what names the cause must read it as such.
TEST(MosquittoUnderWine, ARefusedConnectionIsWinsocksErrorInErrno) {
    WinePrefix wine;
    const test_support::Finished probe = run_probe(wine, free_port(), "ledpanel/x", "x");
    EXPECT_EQ(probe.status, 1) << probe.err;
    EXPECT_EQ(probe.out.rfind("mosquitto_connect: ", 0), 0u) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("(error 10061)"), std::string::npos) << probe.out;
}

}  // namespace

// TLS through the OpenSSL cross-built beside it: the broker's certificate verifies against the
// CA that signed it and against no other. Built without TLS, the probe cannot even ask for it.
TEST(MosquittoUnderWine, PublishesOverTlsOnlyToABrokerItsCaVouchesFor) {
    const Certificates certs;
    Broker broker(&certs);
    WinePrefix wine;
    const std::string topic = "ledpanel/link-test/tls";
    if (windows_test::required_env("LEDPANEL_MOSQUITTO_TLS") == "1") {
        const test_support::Finished trusted =
            run_probe(wine, broker.port(), topic, "sealed", certs.path("ca.crt"));
        EXPECT_EQ(trusted.out, "published\n") << trusted.err << broker.log();

        const test_support::Finished stranger =
            run_probe(wine, broker.port(), topic, "sealed", certs.path("other.crt"));
        EXPECT_EQ(stranger.status, 1) << stranger.err;
        EXPECT_NE(stranger.out.find("TLS: OpenSSL Error[0]: "), std::string::npos) << stranger.err;
        EXPECT_NE(stranger.out.find("certificate verify failed"), std::string::npos)
            << stranger.err;
    } else {
        const test_support::Finished probe =
            run_probe(wine, broker.port(), topic, "sealed", certs.path("ca.crt"));
        EXPECT_EQ(probe.out, "mosquitto_tls_set: This feature is not supported.\n") << probe.err;
    }
}

// mqtts:// without a CA file: OpenSSL reads no Windows store by itself, so the publisher hands
// the library a TLS context holding the system's root certificates. A broker whose CA is not
// among them is refused, its certificate not verifying; once the user trusts that CA, the broker
// is reached, under the name its certificate gives and no other.
TEST(MosquittoUnderWine, OverTlsTheSystemsRootCertificatesVouchForTheBroker) {
    if (windows_test::required_env("LEDPANEL_MOSQUITTO_TLS") != "1") {
        GTEST_SKIP() << "built without TLS";
    }
    const Certificates certs;
    Broker broker(&certs);
    WinePrefix wine;
    const std::string topic = "ledpanel/link-test/tls";

    const test_support::Finished stranger = run_probe(wine, broker.port(), topic, "x", "system");
    EXPECT_EQ(stranger.status, 1) << stranger.out;
    EXPECT_NE(stranger.out.find("certificate verify failed"), std::string::npos) << stranger.err;

    const test_support::Finished trust =
        test_support::run(wine.launch({windows_test::required_env("LEDPANEL_MOSQUITTO_PROBE"),
                                       "--trust", "Z:" + certs.path("ca.crt")}));
    ASSERT_EQ(trust.out, "trusted\n") << trust.err;
    const test_support::Finished trusted = run_probe(wine, broker.port(), topic, "x", "system");
    EXPECT_EQ(trusted.out, "published\n") << trusted.err << broker.log();

    // The certificate is for 127.0.0.1: the same broker as "localhost" is not the one it names.
    const test_support::Finished misnamed =
        run_probe(wine, broker.port(), topic, "x", "system", "localhost");
    EXPECT_EQ(misnamed.status, 1) << misnamed.out;
    EXPECT_NE(misnamed.out.find("certificate verify failed"), std::string::npos) << misnamed.err;
}
