// SPDX-License-Identifier: MIT
// The TOML readers' shared part: places, toml11's complaints, and the file read whole.
#include "core/toml_read.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>

namespace core::toml_read {

namespace {

// Nobody writes limits or a recipe this long (thousands of steps fit); a bigger file is a
// mistaken name. toml11 and the checks after it take up to about three seconds of CPU a megabyte
// of the worst shapes, so a file this size takes well under a second.
constexpr std::uintmax_t kMostBytes = 128 * 1024;
// Nobody writes a line this long either; toml11 works back to a line's start for each value it
// reads, so a long line of many values takes it time in the square of its length.
constexpr std::size_t kLongestLine = 4096;
// Deeper than this, arrays, inline tables and dotted keys are no limits or recipe anyone writes;
// toml11 reads each level by recursion (20,000 of them overflow the stack) and in time that
// grows with the square of the depth.
constexpr std::size_t kDeepest = 32;

std::string SystemMessage(int error) { return std::generic_category().message(error); }

// A place in the text as toml11 counts it: lines from 1, columns in bytes from 1.
struct Scan {
    std::string_view text;
    std::size_t at = 0;
    int line = 1;
    std::size_t line_start = 0;
    std::optional<Mistake> long_line;  // the first line longer than kLongestLine

    bool Done() const { return at >= text.size(); }
    bool Starts(std::string_view what) const { return text.substr(at, what.size()) == what; }
    Mistake Here(std::string what) const {
        return {line, static_cast<int>(at - line_start) + 1, std::move(what)};
    }
    void Step() {
        if (text[at] == '\n') EndLine();
        ++at;
    }
    void EndLine() {
        if (!long_line && at - line_start > kLongestLine) {
            long_line =
                Mistake{line, static_cast<int>(kLongestLine) + 1,
                        "this line is longer than " + std::to_string(kLongestLine) + " bytes"};
        }
        ++line;
        line_start = at + 1;
    }
};

// Past the string (basic or literal, on one line or several) that starts at scan.at. One left
// open ends with its line, where toml11 will tell it.
void SkipString(Scan& scan) {
    const char quote = scan.text[scan.at];
    const std::string triple(3, quote);
    const bool several_lines = scan.Starts(triple);
    scan.at += several_lines ? 3 : 1;
    while (!scan.Done()) {
        const char c = scan.text[scan.at];
        if (quote == '"' && c == '\\') {
            scan.Step();
            if (!scan.Done()) scan.Step();
        } else if (several_lines ? scan.Starts(triple) : c == quote) {
            scan.at += several_lines ? 3 : 1;
            // """a""""": up to two quotes more belong to the string.
            for (int more = 0; several_lines && more < 2 && scan.Starts(triple.substr(2)); ++more) {
                ++scan.at;
            }
            return;
        } else if (!several_lines && c == '\n') {
            return;
        } else {
            scan.Step();
        }
    }
}

}  // namespace

std::optional<Mistake> ShapeMistake(std::string_view text) {
    const std::string deeper = "nested deeper than " + std::to_string(kDeepest) +
                               " levels of arrays, inline tables or dotted keys";
    Scan scan;
    scan.text = text;
    std::string open;        // the brackets of the arrays and inline tables around the place
    bool header = false;     // in a [table] or [[table]] header
    bool line_blank = true;  // nothing but blanks yet on this line
    bool in_key = true;      // where a key stands: a line's start, after '{' or a table's ','
    std::size_t key_dots = 0;
    while (!scan.Done() && !scan.long_line) {
        const char c = scan.text[scan.at];
        if (c == '"' || c == '\'') {
            SkipString(scan);
            line_blank = false;
            continue;
        }
        if (c == '#') {
            while (!scan.Done() && scan.text[scan.at] != '\n') ++scan.at;
            continue;
        }
        const bool in_table = !open.empty() && open.back() == '{';
        if (c == '\n') {
            header = false, line_blank = true, in_key = open.empty() || in_table, key_dots = 0;
        } else if (c == '[' && open.empty() && line_blank) {
            header = true, in_key = true, key_dots = 0;
        } else if (!header && (c == '[' || c == '{')) {
            if (open.size() >= kDeepest) return scan.Here(deeper);
            open.push_back(c);
            in_key = c == '{', key_dots = 0;
        } else if (!header && (c == ']' || c == '}') && !open.empty()) {
            open.pop_back();
            in_key = false;
        } else if (c == ',') {
            in_key = in_table, key_dots = 0;
        } else if (c == '=' && !header) {
            in_key = false;
        } else if (c == '.' && in_key && open.size() + ++key_dots >= kDeepest) {
            return scan.Here(deeper);
        }
        if (c != ' ' && c != '\t' && c != '\r') line_blank = false;
        scan.Step();
    }
    if (!scan.long_line) scan.EndLine();
    return scan.long_line;
}

std::size_t OffsetOf(const toml::value& value) {
    const auto* region = dynamic_cast<const toml::detail::region*>(toml::detail::get_region(value));
    if (!region) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(region->first() - region->begin());
}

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
        return "it is larger than " + std::to_string(kMostBytes / 1024) + " KB";
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return SystemMessage(errno != 0 ? errno : ENOENT);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return SystemMessage(errno != 0 ? errno : EIO);
    return std::nullopt;
}

}  // namespace core::toml_read
