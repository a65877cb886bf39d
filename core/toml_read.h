// SPDX-License-Identifier: MIT
// What the limits file and the run's recipe share in reading their TOML with toml11: a mistake at
// its line and column, toml11's own complaint made short, and the file read whole with a size
// cap. Internal to the readers: it brings toml11's header with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <toml.hpp>

namespace core::toml_read {

// A mistake at a place in the file; line 0 for the file as a whole.
struct Mistake {
    int line = 0;
    int column = 0;
    std::string what;
};

Mistake At(const toml::source_location& where, std::string what);
// Where `key` stands in the file: toml11 keeps the places of values only, so the key is looked
// for on its value's line, before the value or in a table's header. The value's place when it
// cannot be found (a quoted key, a key on a line of its own).
Mistake AtKey(const toml::value& value, const std::string& key, std::string what);
// Where the value starts in the file, in bytes, to put values in the file's order: toml11's
// location() counts the lines from the file's start at each call, which is too slow to sort
// thousands of keys by. The largest there is for a value not read from the file.
std::size_t OffsetOf(const toml::value& value);
// "a number", "a string", ... for "must be X, not a string".
const char* KindOf(const toml::value& value);
// What toml11 is not to be given, found before it reads the text: arrays, inline tables and
// dotted keys nested deeper than 32 levels, and a line longer than 4096 bytes; at the first
// place that goes too far.
std::optional<Mistake> ShapeMistake(std::string_view text);
// toml11's exception as "not TOML: what", at the place it shows.
Mistake SyntaxMistake(const toml::exception& error);

// Reads the whole file at `path` (UTF-8) into `text`; otherwise why not, in the system's words
// ("it is a folder", "it is larger than 128 KB", "No such file or directory").
std::optional<std::string> ReadWhole(const std::string& path, std::string& text);

}  // namespace core::toml_read
