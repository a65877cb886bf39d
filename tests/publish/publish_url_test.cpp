// SPDX-License-Identifier: MIT
// The broker's URL as the operator writes it, and the credentials file as the publisher reads it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>

#include <fstream>

#include "core/publish_url.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks how core::ParsePublishUrl, core::RigNameError and core::ReadCredentials treat good and
// bad input, each through a table of cases. The URL parser and the credentials reader return a
// variant holding either the result or an error text, and a null host or user in a row says that
// the error is expected. RigNameError returns just the text, empty for a usable name. The loops
// name the current row with SCOPED_TRACE, and the credentials rows are first written as files into
// a temporary directory.
struct UrlCase {
    const char* url;
    const char* host;  // nullptr: refused
    int port;
    const char* prefix;
    bool tls;
    const char* why;  // what the refusal says
};

TEST(PublishUrl, ParsedOrRefusedNamingTheUrl) {
    // Accepted rows pin the defaults and the trimming: without a port mqtt gets 1883 and mqtts
    // 8883, without a path the prefix is "ledpanel", "/lab/hall-2/" loses its outer slashes and
    // "[::1]" its brackets. The port rows try both sides of the range, 0 and 65536.
    const UrlCase cases[] = {
        {"mqtt://broker", "broker", 1883, "ledpanel", false, ""},
        {"mqtts://broker.lab", "broker.lab", 8883, "ledpanel", true, ""},
        {"mqtt://10.0.0.5:1884/lab/hall-2/", "10.0.0.5", 1884, "lab/hall-2", false, ""},
        {"mqtts://[::1]:9000/x", "::1", 9000, "x", true, ""},
        {"mqtt://host/", "host", 1883, "ledpanel", false, ""},
        {"http://broker", nullptr, 0, "", false, "the scheme must be mqtt or mqtts"},
        {"broker:1883", nullptr, 0, "", false, "no scheme"},
        {"mqtt://", nullptr, 0, "", false, "the host is empty"},
        {"mqtt://:1883", nullptr, 0, "", false, "the host is empty"},
        {"mqtt://host:", nullptr, 0, "", false, "the port is empty"},
        {"mqtt://host:0", nullptr, 0, "", false, "'0' is not a number from 1 to 65535"},
        {"mqtt://host:65536", nullptr, 0, "", false, "'65536' is not"},
        {"mqtt://host:12ab", nullptr, 0, "", false, "'12ab' is not"},
        {"mqtt://user:pw@host", nullptr, 0, "", false, "never the URL, which others may see"},
        {"mqtt://host/lab/#", nullptr, 0, "", false, "'+' or '#'"},
        {"mqtt://host/a//b", nullptr, 0, "", false, "empty level"},
        {"mqtt://host/Prüfstand", "host", 1883, "Prüfstand", false, ""},
        {"mqtt://host/lab\nx", nullptr, 0, "", false, "the broker's URL must be printable UTF-8"},
        {"mqtt://host/lab\x7f", nullptr, 0, "", false, "must be printable UTF-8"},
        {"mqtt://host/lab\xc3(", nullptr, 0, "", false, "must be printable UTF-8"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = core::ParsePublishUrl(c.url);
        if (c.host == nullptr) {
            // ASSERT leaves the whole test here, so the std::get below cannot throw; the EXPECTs
            // let the remaining rows run.
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            const std::string& error = std::get<std::string>(parsed);
            // Named, except one that may hold a password or a character that would garble it.
            const std::string url = c.url;
            const bool secret = url.find('@') != std::string::npos ||
                                std::any_of(url.begin(), url.end(), [](char ch) {
                                    return static_cast<unsigned char>(ch) < 0x20 ||
                                           static_cast<unsigned char>(ch) >= 0x7f;
                                });
            // Checks both directions: 'broker:1883' must appear quoted in its error, while a URL
            // counted as secret must not.
            EXPECT_EQ(error.find(std::string("'") + c.url + "'") != std::string::npos, !secret)
                << error;
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<core::PublishUrl>(parsed));
        const auto& url = std::get<core::PublishUrl>(parsed);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.prefix, c.prefix);
        EXPECT_EQ(url.tls, c.tls);
    }
    // The host is held without brackets, so Broker() has to put them back, and it shows the
    // default port too.
    EXPECT_EQ(std::get<core::PublishUrl>(core::ParsePublishUrl("mqtts://[::1]")).Broker(),
              "mqtts://[::1]:8883");
}

TEST(PublishUrl, ARigNameIsOneLevelOfATopicInPrintableUtf8) {
    // Unlike the errors for '/', '+' and '#', this one does not quote the name, whose bytes could
    // garble the message.
    const std::string printable = "a rig's name must be printable UTF-8";
    const struct {
        // A std::string rather than a const char*, so that the row with a NUL in the middle keeps
        // all three bytes.
        std::string rig;
        std::string error;  // "": a name that can be used
    } cases[] = {
        {"rig-7", ""},
        {"Prüfstand 3", ""},
        {"", "the rig's name is empty"},
        {"a/b", "the rig's name 'a/b' cannot hold '/', '+' or '#': it is one level of a topic"},
        {"rig+", "the rig's name 'rig+' cannot hold '/', '+' or '#': it is one level of a topic"},
        {"#", "the rig's name '#' cannot hold '/', '+' or '#': it is one level of a topic"},
        {std::string("a\0b", 3), printable},  // a NUL would cut every topic short
        {"a\nb", printable},
        {"\t", printable},
        {"a\x7f", printable},
        {"a\xc2\x85", printable},      // U+0085, a control character too
        {"a\xff", printable},          // no UTF-8
        {"a\xe2\x82", printable},      // cut short
        {"a\xc0\xaf", printable},      // '/' written long
        {"a\xed\xa0\x80", printable},  // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rig);
        // The whole text is compared, not a part of it, so a change of wording in RigNameError
        // must be made here too.
        EXPECT_EQ(core::RigNameError(c.rig), c.error);
    }
}

struct CredentialsCase {
    // Also the file's name in the temporary directory, so each row needs its own: a file already
    // set to 0400 could not be opened for writing again by an ordinary user.
    const char* name;
    const char* content;
    // One read bit beyond the owner's is enough for a refusal: 0640 and 0604 fail, 0600 and 0400
    // pass.
    mode_t mode;
    const char* user;  // nullptr: refused
    const char* why;
};

TEST(PublishCredentials, ReadFromAFileOnlyItsOwnerMayReadAndTheirErrorsNeverHoldThePassword) {
    // Both line endings are covered, and the last one may be missing: "rig\r\nS3cret-pw" must give
    // "rig" and "S3cret-pw" with no stray carriage return.
    const CredentialsCase cases[] = {
        {"two lines", "rig\nS3cret-pw\n", 0600, "rig", ""},
        {"crlf, no last newline", "rig\r\nS3cret-pw", 0400, "rig", ""},
        {"readable by the group", "rig\nS3cret-pw\n", 0640, nullptr, "refused (chmod 600)"},
        {"readable by others", "rig\nS3cret-pw\n", 0604, nullptr, "refused (chmod 600)"},
        {"one line", "rig S3cret-pw\n", 0600, nullptr, "password on its second"},
        {"no user", "\nS3cret-pw\n", 0600, nullptr, "empty user name"},
    };
    test_support::TempDir dir("credentials");
    for (const CredentialsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the mode changes and the file is read.
        std::ofstream(path, std::ios::binary) << c.content;
        // Set after writing, because 0400 would forbid the write, and by chmod, because the umask
        // does not alter what it sets.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const auto read = core::ReadCredentials(path);
        if (c.user == nullptr) {
            ASSERT_TRUE(std::holds_alternative<std::string>(read));
            const std::string& error = std::get<std::string>(read);
            EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            // Every row's content holds this text, even "one line", where the password stands on
            // the user's line, so no refusal may echo what it read.
            EXPECT_EQ(error.find("S3cret"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<core::Credentials>(read));
        EXPECT_EQ(std::get<core::Credentials>(read).username, c.user);
        // Accepted rows share one password, so the table has no column for it.
        EXPECT_EQ(std::get<core::Credentials>(read).password, "S3cret-pw");
    }
    // No row creates a file called "none", so this is the path that does not exist, and the
    // system's own reason must reach the error.
    const auto missing = core::ReadCredentials((dir / "none").string());
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    EXPECT_NE(std::get<std::string>(missing).find("No such file"), std::string::npos);
}

}  // namespace
