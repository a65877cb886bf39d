// SPDX-License-Identifier: MIT
// Publishing as a program's command line (or a recipe) asks for it: the options' words checked,
// the credentials found, the rig named, the publisher started. Both programs read it here.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/publisher.h"

namespace core {

// The computer's host name; "" when the system does not say.
std::string HostName();

// The user name and password: from the request's file, else LEDPANEL_MQTT_USERNAME and
// LEDPANEL_MQTT_PASSWORD, else none. False with `error` set when the file is refused or the
// environment holds a password without a user name.
bool FindCredentials(const PublishRequest& request, std::optional<Credentials>* found,
                     std::string* error);

// Starts publishing when the request has a URL (nullptr, and no error, when it has none). Null
// with `error` set when the credentials or the CA are refused. `say` takes the publisher's
// lines for standard error, from its own thread.
std::shared_ptr<Publisher> StartPublishing(const PublishRequest& request, const std::string& port,
                                           std::function<void(const std::string& line)> say,
                                           std::string* error);

}  // namespace core
