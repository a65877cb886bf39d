// SPDX-License-Identifier: MIT
// Where the readings, events and status are published: the broker's URL as the operator gives it
// ("mqtt://host[:port][/prefix]", "mqtts://..." for TLS), the rig's name, and the user name and
// password read from a file of their own, since a command line is visible to every user of the
// computer.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace core {

struct PublishUrl {
    bool tls = false;
    std::string host;
    int port = 1883;                  // 8883 for mqtts
    std::string prefix = "ledpanel";  // the topics' first levels, without slashes at either end
    std::string ca_file;              // mqtts: the CA to verify against; empty: the system's
    // "mqtt://host:port", as reports name the broker (never with a user name).
    std::string Broker() const;
    bool operator==(const PublishUrl&) const = default;
};

// The URL, or why it is not one (one that is not printable UTF-8 is not named): the text names
// the URL, e.g. "'ftp://x' is not a broker's URL
// (mqtt://host[:port][/prefix] or mqtts://...): the scheme must be mqtt or mqtts".
std::variant<PublishUrl, std::string> ParsePublishUrl(const std::string& url);

// Why `rig` cannot be a level of a topic ("" when it can): empty, not printable UTF-8 (a
// control character, say), or holding '/', '+' or '#'.
std::string RigNameError(const std::string& rig);

// Publishing as a command line (or a recipe) asks for it.
struct PublishRequest {
    std::string url;          // --publish; empty: nothing is published
    std::string ca_file;      // --publish-ca
    std::string credentials;  // --publish-credentials: a file, never the secret itself
    std::string rig;          // --rig; empty: the computer's host name
    bool discovery = false;   // --publish-discovery
};

// What is wrong with the request's words, "" when nothing: a URL that is not one (named), a
// rig's name that cannot be a level of a topic, a CA for a broker without TLS, or the other
// publishing options given without a URL.
std::string PublishRequestError(const PublishRequest& request);

struct Credentials {
    std::string username;
    std::string password;
};

// The credentials file: the user name on its first line, the password on its second. Refused
// when others than its owner may read it (POSIX), or when it lacks a line. The error names the
// file and never holds the password.
std::variant<Credentials, std::string> ReadCredentials(const std::string& path);

}  // namespace core
