// SPDX-License-Identifier: MIT
#include "device/names_win32.h"

#include "device/same_device.h"

#include <algorithm>
#include <cctype>
#include <cwctype>

namespace serial::names {
namespace {

std::wstring Widen(std::string_view utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

template <class Char>
bool StartsWithNoCase(std::basic_string_view<Char> text, std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, Char b) {
               return b < 0x80 && std::toupper(static_cast<unsigned char>(a)) ==
                                      std::toupper(static_cast<unsigned char>(b));
           });
}

// The device namespace's prefixes, "\\.\" and "\\?\".
template <class Char>
bool DevicePrefixed(std::basic_string_view<Char> path) {
    return path.size() >= 4 && path[0] == '\\' && path[1] == '\\' &&
           (path[2] == '.' || path[2] == '?') && path[3] == '\\';
}

// "COM" and a number from 1 to 255 after it, and nothing else: the number, or 0.
template <class Char>
int ComNumber(std::basic_string_view<Char> name, bool leading_zeros) {
    if (!StartsWithNoCase(name, "COM")) return 0;
    name.remove_prefix(3);
    if (!leading_zeros) {
        if (!name.empty() && name.front() == '0') return 0;
    } else {
        while (name.size() > 1 && name.front() == '0') name.remove_prefix(1);
    }
    if (name.empty() || name.size() > 3) return 0;
    int n = 0;
    for (const Char c : name) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n <= 255 ? n : 0;
}

template <class Char>
int Reached(std::basic_string_view<Char> path) {
    if (DevicePrefixed(path)) path.remove_prefix(4);
    // What the system drops from a device's name before it looks it up.
    while (!path.empty() && (path.back() == ' ' || path.back() == '.' || path.back() == ':'))
        path.remove_suffix(1);
    return ComNumber(path, true);
}

}  // namespace

int ComPort(std::string_view name) {
    if (DevicePrefixed(name) && name[2] == '.') name.remove_prefix(4);
    return ComNumber(name, false);
}

int ComPortReached(std::string_view path) { return Reached(path); }

std::string NotAFile(const std::string& name, std::wstring* full) {
    const std::wstring wide = Widen(name);
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return "";  // no path at all: opening it says why
    std::wstring path(size, L'\0');
    size = GetFullPathNameW(wide.c_str(), size, path.data(), nullptr);
    path.resize(std::min<std::size_t>(size, path.size()));
    if (full != nullptr) *full = path;
    const std::wstring_view view(path);
    if (!DevicePrefixed(view)) return "";  // a drive's path or a share's
    // A drive's, a share's or a volume's path written in the device namespace is still a file's.
    const std::wstring_view rest = view.substr(4);
    if (rest.size() > 3 && std::iswalpha(rest[0]) && rest[1] == L':' && rest[2] == L'\\') return "";
    if (StartsWithNoCase(rest, "UNC\\")) return "";
    if (StartsWithNoCase(rest, "Volume{") && rest.find(L"}\\") != std::wstring_view::npos &&
        rest.back() != L'\\') {
        return "";
    }
    if (const int port = Reached(view); port != 0)
        return "serial port " + std::to_string(port) + " on this system";
    return "a device, not a file";
}

std::string NotAFile(HANDLE handle) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return "";
        case FILE_TYPE_PIPE:
            return "a pipe, not a file";
        case FILE_TYPE_CHAR: {
            DCB line{};
            line.DCBlength = sizeof line;
            return GetCommState(handle, &line) ? "a serial port, not a file"
                                               : "a device, not a file";
        }
        default:
            return "a device, not a file";
    }
}

}  // namespace serial::names

namespace serial {

// A COM port is reached by many spellings, which the system's full path of each name settles;
// a file on a disk has one full path, whatever case it is written in.
bool SameDevice(const std::string& a, const std::string& b) {
    std::wstring first, second;
    names::NotAFile(a, &first);
    names::NotAFile(b, &second);
    if (first.empty() || second.empty()) return false;
    const int port = names::Reached(std::wstring_view(first));
    if (port != 0 || names::Reached(std::wstring_view(second)) != 0)
        return port == names::Reached(std::wstring_view(second));
    return CompareStringOrdinal(first.c_str(), -1, second.c_str(), -1, TRUE) == CSTR_EQUAL &&
           GetFileAttributesW(first.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace serial

namespace serial {

// A file not made yet has its full path only; two names of one are equal in any case.
bool SameFile(const std::string& a, const std::string& b) {
    std::wstring first, second;
    if (!names::NotAFile(a, &first).empty() || !names::NotAFile(b, &second).empty()) return false;
    if (first.empty() || second.empty()) return false;
    const bool exists = GetFileAttributesW(first.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists != (GetFileAttributesW(second.c_str()) != INVALID_FILE_ATTRIBUTES)) return false;
    if (exists) return SameDevice(a, b);
    return CompareStringOrdinal(first.c_str(), -1, second.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace serial
