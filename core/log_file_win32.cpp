// SPDX-License-Identifier: MIT
#include <windows.h>

#include <time.h>

#include <string>

#include "core/log_file.h"
#include "device/names_win32.h"

namespace core {
namespace {

std::wstring Widen(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Describe(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    const int bytes = WideCharToMultiByte(
        CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(),
                        bytes, nullptr, nullptr);
    return utf8;
}

// Every sharing mode: a spreadsheet or `Get-Content -Wait` may read the log while it grows, and a
// rotating tool may rename or delete it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

struct LogFile::Handle {
    ~Handle() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    bool regular = false;
    long long size = 0;  // when opened
};

LogFile::LogFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
LogFile::~LogFile() = default;

std::unique_ptr<LogFile> LogFile::Open(const std::string& path, std::string* cause) {
    // Some names are devices wherever they stand ("COM2.csv" may be serial port 2): rows
    // written there would go down a line. Only a file on a disk is a log.
    if (const std::string what = serial::names::NotAFile(path); !what.empty()) {
        *cause = "it is " + what;
        return nullptr;
    }
    auto h = std::make_unique<Handle>();
    // FILE_APPEND_DATA alone: every write lands at the end, after whatever another program
    // appended. Reading is for the last byte only.
    h->file = CreateFileW(Widen(path).c_str(),
                          FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                          kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h->file == INVALID_HANDLE_VALUE) {
        *cause = Describe(GetLastError());
        return nullptr;
    }
    // What the name did not tell, the handle does, before a byte is written.
    if (const std::string what = serial::names::NotAFile(h->file); !what.empty()) {
        *cause = "it is " + what;
        return nullptr;
    }
    h->regular = true;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h->file, &size)) h->size = size.QuadPart;
    return std::unique_ptr<LogFile>(new LogFile(std::move(h)));
}

bool LogFile::Regular() const { return handle_->regular; }

long long LogFile::Size() const { return handle_->size; }

bool LogFile::EndsWithNewline() const {
    if (handle_->size <= 0) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(handle_->size - 1);
    at.OffsetHigh = static_cast<DWORD>((handle_->size - 1) >> 32);
    char last = 0;
    DWORD read = 0;
    return ReadFile(handle_->file, &last, 1, &read, &at) && read == 1 && last == '\n';
}

bool LogFile::NamedBy(const std::string& path) const {
    // A file removed while open stays under its name until its last handle closes, but cannot be
    // opened any more: it no longer counts as named.
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(handle_->file, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending) {
        return false;
    }
    const HANDLE named = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = GetFileInformationByHandle(named, &a) &&
                      GetFileInformationByHandle(handle_->file, &b) && SameFile(a, b);
    CloseHandle(named);
    return same;
}

LogFile::Put LogFile::Append(std::string_view bytes, std::string* cause) {
    if (bytes.empty()) return Put::kDone;
    LARGE_INTEGER end{};
    const bool known_end = handle_->regular && GetFileSizeEx(handle_->file, &end);
    DWORD written = 0;
    if (WriteFile(handle_->file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                  nullptr) &&
        written == bytes.size()) {
        return Put::kDone;
    }
    const DWORD error = GetLastError();
    *cause =
        Describe(written < bytes.size() && error == ERROR_SUCCESS ? ERROR_HANDLE_DISK_FULL : error);
    if (written > 0 && known_end) {
        // An append-only handle cannot set the end of the file: a second one, on the same file
        // whatever its name is now, can. Without it the file ends inside a row, and its next
        // opening starts on a new line.
        const HANDLE cutter = ReOpenFile(handle_->file, GENERIC_WRITE, kShareAll, 0);
        if (cutter != INVALID_HANDLE_VALUE) {
            if (SetFilePointerEx(cutter, end, nullptr, FILE_BEGIN)) SetEndOfFile(cutter);
            CloseHandle(cutter);
        }
    }
    return Put::kFailed;
}

bool LogFile::Block(std::string*) { return true; }  // writes to a handle opened so always wait

bool ReplaceWhole(const std::string& path, std::string_view bytes, std::string* cause) {
    std::wstring target;
    if (const std::string what = serial::names::NotAFile(path, &target); !what.empty()) {
        *cause = "it is " + what;
        return false;
    }
    if (bytes.size() > MAXDWORD) {
        *cause = Describe(ERROR_FILE_TOO_LARGE);
        return false;
    }
    // A name of its own, beside the target so that the rename stays on one disk.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(attempt) + L".tmp";
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *cause = Describe(GetLastError());
        return false;
    }
    std::string what = serial::names::NotAFile(file);
    DWORD code = ERROR_SUCCESS;
    if (what.empty()) {
        const DWORD size = static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), size, &written, nullptr)) {
            code = GetLastError();
        } else if (written != size) {
            code = ERROR_HANDLE_DISK_FULL;
        } else if (!FlushFileBuffers(file)) {
            code = GetLastError();
        }
    }
    CloseHandle(file);
    if (what.empty() && code == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        code = GetLastError();
    }
    if (what.empty() && code == ERROR_SUCCESS) return true;
    DeleteFileW(temporary.c_str());
    *cause = what.empty() ? Describe(code) : "it is " + what;
    return false;
}

std::tm LocalTime(std::time_t t, long* offset_seconds) {
    std::tm local{};
    localtime_s(&local, &t);
    // What localtime_s went by: TZ when set, else the system's zone (GetTimeZoneInformation's
    // bias). The variables themselves: msvcrt.dll, which MinGW links, has no _get_timezone.
    const long west = _timezone + (local.tm_isdst > 0 ? _dstbias : 0);
    *offset_seconds = -west;
    return local;
}

std::string SystemMessage(unsigned long code) { return Describe(code); }

}  // namespace core
