// SPDX-License-Identifier: MIT
// The TOML readers' shared part: places, toml11's complaints, and the file read whole.
#include "core/toml_read.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace core::toml_read {

namespace {

// Nobody writes limits or a recipe this long; a bigger file is a mistaken name.
constexpr std::uintmax_t kMostBytes = 1 << 20;

std::string SystemMessage(int error) { return std::generic_category().message(error); }

}  // namespace

Mistake At(const toml::source_location& where, std::string what) {
    return {static_cast<int>(where.line()), static_cast<int>(where.column()), std::move(what)};
}

Mistake AtKey(const toml::value& value, const std::string& key, std::string what) {
    const toml::source_location where = value.location();
    const std::string& line = where.line_str();
    const std::size_t value_at = where.column() > 0 ? where.column() - 1 : 0;
    std::size_t found = std::string::npos;
    if (value_at < line.size() && line[value_at] == '[') {
        found = line.find(key, value_at);  // [channel.13]
    } else if (value_at > 0 && value_at <= line.size()) {
        found = line.rfind(key, value_at - 1);  // hihg = 400
    }
    Mistake mistake = At(where, std::move(what));
    if (found != std::string::npos) mistake.column = static_cast<int>(found) + 1;
    return mistake;
}

const char* KindOf(const toml::value& value) {
    switch (value.type()) {
        case toml::value_t::boolean:
            return "true or false";
        case toml::value_t::integer:
        case toml::value_t::floating:
            return "a number";
        case toml::value_t::string:
            return "a string";
        case toml::value_t::array:
            return "an array";
        case toml::value_t::table:
            return "a table";
        default:
            return "a date or time";
    }
}

// toml11's own message is several lines: the first says what, a picture of the line shows
// where, with "^" or "~" under the place. The last place shown is where it went wrong (the
// second of two definitions).
Mistake SyntaxMistake(const toml::exception& error) {
    Mistake mistake = At(error.location(), "");
    std::istringstream lines(error.what());
    std::string line;
    std::getline(lines, line);
    // "[error] toml::parse_key: an invalid key appeared." -> "an invalid key appeared"
    if (line.rfind("[error] ", 0) == 0) line.erase(0, 8);
    if (line.rfind("toml::", 0) == 0) {
        if (const std::size_t colon = line.find(": "); colon != std::string::npos) {
            line.erase(0, colon + 2);
        }
    }
    while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
    const std::string first = line;
    std::string comment;
    int shown_line = 0;
    while (std::getline(lines, line)) {
        const std::size_t bar = line.find(" | ");
        if (bar != std::string::npos && bar > 0) {
            const std::string number = line.substr(0, bar);
            const std::size_t digits = number.find_first_not_of(' ');
            if (digits != std::string::npos &&
                number.find_first_not_of("0123456789", digits) == std::string::npos) {
                shown_line = std::atoi(number.c_str() + digits);
                continue;
            }
            const std::size_t mark = line.find_first_of("^~", bar + 3);
            if (number.find_first_not_of(' ') == std::string::npos && mark != std::string::npos &&
                shown_line > 0) {
                mistake.line = shown_line;
                mistake.column = static_cast<int>(mark - (bar + 3)) + 1;
                // "^--- the next token is not a boolean": said there when not on the first line.
                const std::size_t note = line.find_first_not_of("^~- ", mark);
                if (note != std::string::npos) comment = line.substr(note);
            }
        }
    }
    mistake.what = "not TOML: " + (first.empty() ? comment : first);
    return mistake;
}

std::optional<std::string> ReadWhole(const std::string& path, std::string& text) {
    std::error_code error;
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (std::filesystem::is_directory(status)) return "it is a folder";
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return "it is not a regular file";
    }
    if (std::filesystem::exists(status) && std::filesystem::file_size(file, error) > kMostBytes) {
        return "it is larger than 1 MB";
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return SystemMessage(errno != 0 ? errno : ENOENT);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return SystemMessage(errno != 0 ? errno : EIO);
    return std::nullopt;
}

}  // namespace core::toml_read
