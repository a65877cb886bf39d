// SPDX-License-Identifier: MIT
#include "core/publish_url.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace core {
namespace {

constexpr int kMqttPort = 1883;
constexpr int kMqttsPort = 8883;

std::string Refused(const std::string& url, const std::string& why) {
    return "'" + url +
           "' is not a broker's URL (mqtt://host[:port][/prefix] or mqtts://...): " + why;
}

// Whole UTF-8 sequences (none longer than needed, no surrogate, none past U+10FFFF) of no
// control character, C0, DEL or C1: a NUL would cut a topic short, a line break would break the
// status line, and the broker refuses a topic that is not UTF-8.
bool PrintableUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1
        // could only start an overlong one, and from 0xF5 on the code would pass U+10FFFF.
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        // Also refuses a sequence cut off by the end of the text, so the loop below never reads
        // past it.
        if (length == 0 || at + length > text.size()) return false;
        // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for
        // three and 0x07 for four.
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
            code = code << 6 | (next & 0x3Fu);
        }
        // The smallest code that needs each length, indexed by length. E0 80 80 decodes to 0,
        // below 0x800, and is refused as overlong.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        // Tested on the decoded code, since a C1 control such as U+0085 arrives as two bytes, C2
        // 85.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
        at += length;
    }
    return true;
}

// A line without the line break of a file written on Windows.
void Chomp(std::string& line) {
    // getline has already taken the '\n'; at most one '\r' is removed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

std::string PublishUrl::Broker() const {
    const bool bracket = host.find(':') != std::string::npos;  // an IPv6 address
    return std::string(tls ? "mqtts://" : "mqtt://") + (bracket ? "[" + host + "]" : host) + ':' +
           std::to_string(port);
}

std::variant<PublishUrl, std::string> ParsePublishUrl(const std::string& url) {
    PublishUrl parsed;
    // Not echoed: a control character in it would garble the message.
    if (!PrintableUtf8(url)) return "the broker's URL must be printable UTF-8";
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return Refused(url, "it has no scheme");
    const std::string scheme = url.substr(0, scheme_end);
    if (scheme == "mqtts") {
        parsed.tls = true;
        // Only the default for TLS; a port in the URL replaces it further down.
        parsed.port = kMqttsPort;
    } else if (scheme != "mqtt") {
        return Refused(url, "the scheme must be mqtt or mqtts");
    }
    std::string rest = url.substr(scheme_end + 3);
    const std::size_t slash = rest.find('/');
    // Without a slash the position is npos, and substr then takes the whole rest.
    std::string authority = rest.substr(0, slash);
    if (authority.find('@') != std::string::npos) {
        // Not echoed: what stands before the '@' may be a password.
        return "the broker's URL holds a user name or password: they go in the credentials file "
               "(--publish-credentials) or the environment, never the URL, which others may see";
    }
    std::string port_text;
    if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return Refused(url, "the host's '[' is not closed");
        parsed.host = authority.substr(1, close - 1);
        // For [::1]:1884 the host is ::1 and this is ":1884"; for [::1] it is empty and the
        // default port stays.
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return Refused(url, "junk after the host");
        if (!after.empty()) port_text = after.substr(1);
        if (after == ":") return Refused(url, "the port is empty");
    } else {
        // Splits at the first colon, so an IPv6 address without brackets is refused: ::1 leaves an
        // empty host, and fe80::1 leaves ":1" as its port, which is not a number.
        const std::size_t colon = authority.find(':');
        parsed.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) return Refused(url, "the port is empty");
        }
    }
    if (parsed.host.empty()) return Refused(url, "the host is empty");
    if (!port_text.empty()) {
        // At most five characters, all digits, means stoi below sees no more than 99999 and cannot
        // throw; the range check then handles 0 and 65536 to 99999.
        if (port_text.size() > 5 ||
            port_text.find_first_not_of("0123456789") != std::string::npos) {
            return Refused(url, "the port '" + port_text + "' is not a number from 1 to 65535");
        }
        const int port = std::stoi(port_text);
        if (port < 1 || port > 65535) {
            return Refused(url, "the port '" + port_text + "' is not a number from 1 to 65535");
        }
        parsed.port = port;
    }
    if (slash != std::string::npos) {
        std::string prefix = rest.substr(slash + 1);
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        // '+' and '#' are MQTT's wildcards for subscriptions and are not allowed in a topic that
        // is published to.
        if (prefix.find_first_of("+#") != std::string::npos) {
            return Refused(url, "a topic's prefix cannot hold '+' or '#'");
        }
        if (prefix.find("//") != std::string::npos) {
            return Refused(url, "the prefix has an empty level");
        }
        // A URL that ends in a bare slash keeps the default prefix, just like one without a slash.
        if (!prefix.empty()) parsed.prefix = prefix;
    }
    return parsed;
}

std::string RigNameError(const std::string& rig) {
    if (rig.empty()) return "the rig's name is empty";
    if (!PrintableUtf8(rig)) return "a rig's name must be printable UTF-8";
    // A '/' would add a level to the topics built as prefix/rig/..., and subscribers would no
    // longer find the rig at its place.
    if (rig.find_first_of("/+#") != std::string::npos) {
        return "the rig's name '" + rig +
               "' cannot hold '/', '+' or '#': it is one level of a topic";
    }
    return "";
}

std::variant<Credentials, std::string> ReadCredentials(const std::string& path) {
    const std::string named = "the credentials file '" + path + "'";
#ifndef _WIN32
    struct stat about {};
    if (stat(path.c_str(), &about) != 0) {
        return "cannot read " + named + ": " + std::strerror(errno);
    }
    // Read by others, the password is theirs too.
    if ((about.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // Any group or other bit is enough: 0640 is refused, 0600 and 0400 pass.
        return named + " may be read or written by others than its owner: refused (chmod 600)";
    }
#endif
    // Binary mode leaves a '\r' in place on Windows as elsewhere, so Chomp handles the file the
    // same way on both.
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot read " + named + ": " + std::strerror(errno);
    Credentials read;
    // A file that ends right after the user name's line break has no second line and is refused;
    // an empty second line counts as an empty password. The last line needs no line break.
    if (!std::getline(file, read.username) || !std::getline(file, read.password)) {
        return named + " must hold the user name on its first line and the password on its second";
    }
    Chomp(read.username);
    Chomp(read.password);
    if (read.username.empty()) return named + " has an empty user name on its first line";
    return read;
}

std::string PublishRequestError(const PublishRequest& request) {
    // Without a URL the other publishing options would do nothing, so they are reported instead of
    // being silently ignored.
    if (request.url.empty()) {
        if (!request.ca_file.empty()) return "'--publish-ca' needs '--publish'";
        if (!request.credentials.empty()) return "'--publish-credentials' needs '--publish'";
        if (!request.rig.empty()) return "'--rig' needs '--publish'";
        if (request.discovery) return "'--publish-discovery' needs '--publish'";
        return "";
    }
    // Parsed here only to be checked; StartPublishing parses the URL again and relies on this
    // having succeeded.
    const auto parsed = ParsePublishUrl(request.url);
    if (const auto* error = std::get_if<std::string>(&parsed)) return *error;
    if (!request.ca_file.empty() && !std::get<PublishUrl>(parsed).tls) {
        return "'--publish-ca' is for a broker reached over TLS (mqtts://), not '" + request.url +
               "'";
    }
    // An absent rig name is no error yet: StartPublishing falls back to the host name and checks
    // that.
    if (!request.rig.empty()) return RigNameError(request.rig);
    return "";
}

}  // namespace core
