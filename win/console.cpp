// SPDX-License-Identifier: MIT
#include "win/console.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/line_writer.h"
#include "win/dialogs.h"
#include "win/wide.h"

namespace win {
namespace {

// A console takes UTF-16 whatever its code page; anything else takes the bytes as they are.
bool Write(HANDLE handle, std::string_view text) {
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Widen(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
    DWORD written = 0;
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

// The parent's console, attached once; nullptr when there is none.
HANDLE ParentConsole() {
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return HANDLE{nullptr};
        const HANDLE out =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        return out == INVALID_HANDLE_VALUE ? HANDLE{nullptr} : out;
    }();
    return console;
}

}  // namespace

bool WriteStandard(Stream stream, std::string_view text) {
    // Lines from the device thread and the window's thread are not interleaved.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const HANDLE standard =
        GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (standard != nullptr && standard != INVALID_HANDLE_VALUE && Write(standard, text))
        return true;
    const HANDLE console = ParentConsole();
    return console != nullptr && Write(console, text);
}

namespace {

// Where WriteStandard writes, from the writer's thread: a stalled pipe holds that thread in
// WriteFile, which the program's end lets go.
class StandardErrorSink final : public core::LineSink {
public:
    std::ptrdiff_t Put(std::string_view text) override {
        return WriteStandard(Stream::kError, text) ? static_cast<std::ptrdiff_t>(text.size()) : -1;
    }
};

// Made at the first line, flushed (a while at most) at the program's end.
struct StandardErrorLines {
    StandardErrorLines() { writer.Name(std::string(kTitle)); }
    core::LineWriter writer{std::make_unique<StandardErrorSink>(), "standard error"};
};

}  // namespace

void SayOnStandardError(std::string line) {
    static StandardErrorLines lines;
    lines.writer.Write(std::move(line));
}

void Tell(Stream stream, std::string_view text) {
    if (WriteStandard(stream, text)) return;
    ShowBox(nullptr, stream == Stream::kOutput ? Icon::kInformation : Icon::kStop, kTitle, text);
}

}  // namespace win
