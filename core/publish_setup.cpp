// SPDX-License-Identifier: MIT
#include "core/publish_setup.h"

#include <cstdlib>
#include <utility>
#include <variant>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#endif

namespace core {
namespace {

std::string Environment(const char* name) {
    // getenv returns null for an unset variable, which a std::string cannot be built from; unset
    // and empty become the same here.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string HostName() {
#ifdef _WIN32
    wchar_t name[256];
    // In: the buffer's size in wide characters. Out: the name's length without its terminator.
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "";
    // The first call only measures the UTF-8 length, the second writes it. With an explicit input
    // length no terminator is counted or written.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string said(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), said.data(), bytes, nullptr,
                        nullptr);
    return said;
#else
    // Zero-filled and passed one byte short, so the name stays terminated even if gethostname cuts
    // it off without a NUL.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
#endif
}

bool FindCredentials(const PublishRequest& request, std::optional<Credentials>* found,
                     std::string* error) {
    // A named file decides alone: if it is refused, the environment is not tried.
    if (!request.credentials.empty()) {
        auto read = ReadCredentials(request.credentials);
        if (auto* refused = std::get_if<std::string>(&read)) {
            *error = std::move(*refused);
            return false;
        }
        *found = std::get<Credentials>(std::move(read));
        return true;
    }
    Credentials given{Environment("LEDPANEL_MQTT_USERNAME"), Environment("LEDPANEL_MQTT_PASSWORD")};
    if (given.username.empty() && !given.password.empty()) {
        *error = "LEDPANEL_MQTT_PASSWORD is set without LEDPANEL_MQTT_USERNAME";
        return false;
    }
    // With neither source, found is left untouched and the call still succeeds.
    if (!given.username.empty()) *found = std::move(given);
    return true;
}

std::shared_ptr<Publisher> StartPublishing(const PublishRequest& request, const std::string& port,
                                           std::function<void(const std::string& line)> say,
                                           std::string* error) {
    if (request.url.empty()) return nullptr;
    Publisher::Options options;
    // std::get throws if the URL does not parse, so PublishRequestError must have passed the
    // request first.
    options.url = std::get<PublishUrl>(ParsePublishUrl(request.url));
    options.url.ca_file = request.ca_file;
    options.rig = request.rig.empty() ? HostName() : request.rig;
    // The host name is held to the same rules as a given name, so an empty one ends here as well.
    if (const std::string wrong = RigNameError(options.rig); !wrong.empty()) {
        *error = wrong + " (name the rig with --rig)";
        return nullptr;
    }
    if (!FindCredentials(request, &options.credentials, error)) return nullptr;
    options.port = port;
    options.discovery = request.discovery;
    options.say = std::move(say);
    return Publisher::Start(std::move(options), error);
}

}  // namespace core
