// SPDX-License-Identifier: MIT
// The limits file on disk: written back whole as the dialog saves it, and where the user's own
// file is.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/limits_file.h"
#include "core/log_file.h"
#include "text/number_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace core {

namespace {

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A number as TOML reads it back to the same double: the shortest text that does.
std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // A long whole number would be a TOML integer, which holds 64 bits only.
    if (text.find_first_of(".e") == std::string::npos && text.size() > 15) text += ".0";
    return text;
}

std::string Seconds(std::chrono::milliseconds ms) { return Number(ms.count() / 1000.0); }

// "{ low = 300, high = 400 }" with what is set and differs from the defaults.
std::string LimitText(const Limit& limit) {
    std::string text;
    const auto add = [&text](const char* key, const std::string& value) {
        text += (text.empty() ? "{ " : ", ") + std::string(key) + " = " + value;
    };
    if (limit.fail.low) add("low", Number(*limit.fail.low));
    if (limit.fail.high) add("high", Number(*limit.fail.high));
    if (limit.warning.low) add("warn_low", Number(*limit.warning.low));
    if (limit.warning.high) add("warn_high", Number(*limit.warning.high));
    if (limit.hysteresis != 0) add("hysteresis", Number(limit.hysteresis));
    if (!limit.latch_fail) add("latch", "false");
    if (limit.latch_warning) add("latch_warning", "true");
    return text.empty() ? "{}" : text + " }";
}

bool SameLimit(const Limit& a, const Limit& b) {
    return a.fail.low == b.fail.low && a.fail.high == b.fail.high &&
           a.warning.low == b.warning.low && a.warning.high == b.warning.high &&
           a.delay == b.delay && a.hysteresis == b.hysteresis && a.latch_fail == b.latch_fail &&
           a.latch_warning == b.latch_warning;
}

bool SameChannel(const ChannelLimits& a, const ChannelLimits& b) {
    for (std::size_t q = 0; q < a.quantities.size(); ++q) {
        if (!SameLimit(a.quantities[q], b.quantities[q])) return false;
    }
    return a.switch_off == b.switch_off;
}

// A channel's keys that differ from `base`'s: [all]'s keys against no limits at all, a
// channel's against [all]'s. A quantity without limits where the base has some is written as
// an empty table, which replaces the base's.
std::string ChannelText(const ChannelLimits& channel, const ChannelLimits& base) {
    std::string text;
    for (std::size_t q = 0; q < channel.quantities.size(); ++q) {
        Limit limit = channel.quantities[q];
        limit.delay = base.quantities[q].delay;
        if (!SameLimit(limit, base.quantities[q])) {
            text += std::string(kLimitsFileQuantityKeys[q]) + " = " + LimitText(limit) + "\n";
        }
    }
    // One delay for the channel: the file gives all three quantities the same.
    const std::chrono::milliseconds delay = channel.quantities[0].delay;
    if (delay != base.quantities[0].delay) text += "delay_s = " + Seconds(delay) + "\n";
    if (channel.switch_off != base.switch_off) {
        text += std::string("switch_off = ") + (channel.switch_off ? "true" : "false") + "\n";
    }
    return text;
}

}  // namespace

std::string DefaultLimitsPath() {
#ifdef _WIN32
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    if (appdata == nullptr || *appdata == L'\0') return "";
    const std::wstring wide(appdata);
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string folder(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), folder.data(), n,
                        nullptr, nullptr);
    return folder + "\\ledpanel\\limits.toml";
#else
    // A relative XDG_CONFIG_HOME is to be ignored, as an unset one.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/ledpanel/limits.toml";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return "";
    return std::string(home) + "/.config/ledpanel/limits.toml";
#endif
}

std::string LimitsFileText(const LimitsSetting& setting) {
    std::string text =
        "# The panel's limits (ledpanel --limits FILE), written by its Limits dialog.\n"
        "# current_mA, voltage_V and power_mW take low, high, warn_low, warn_high, hysteresis,\n"
        "# latch and latch_warning; a [channel.N] table replaces [all]'s keys one by one.\n";
    text += std::string("beep = ") + (setting.beep ? "true" : "false") + "\n\n";
    const std::chrono::milliseconds silence =
        setting.config.silence.value_or(std::chrono::milliseconds{0});
    text += "[device]\nsilent_s = " + Seconds(silence) + "   # 0: not judged\n";
    // [all] is the channel most others are like; the rest say how they differ.
    const auto& channels = setting.config.channels;
    std::size_t most = 0;
    long most_alike = 0;
    for (std::size_t n = 0; n < channels.size(); ++n) {
        const long alike = std::count_if(channels.begin(), channels.end(), [&](const auto& c) {
            return SameChannel(c, channels[n]);
        });
        if (alike > most_alike) most = n, most_alike = alike;
    }
    const ChannelLimits& all = channels[most];
    if (const std::string keys = ChannelText(all, ChannelLimits{}); !keys.empty()) {
        text += "\n[all]\n" + keys;
    }
    for (std::size_t n = 0; n < channels.size(); ++n) {
        if (const std::string keys = ChannelText(channels[n], all); !keys.empty()) {
            text += "\n[channel." + std::to_string(n + 1) + "]\n" + keys;
        }
    }
    return text;
}

bool SaveLimitsFile(const std::string& path, const LimitsSetting& setting, std::string* error) {
    const std::filesystem::path folder = PathOf(path).parent_path();
    std::error_code made;
    if (!folder.empty()) std::filesystem::create_directories(folder, made);
    if (made) {
        *error = made.message();
        return false;
    }
    return ReplaceWhole(path, LimitsFileText(setting), error);
}

}  // namespace core
