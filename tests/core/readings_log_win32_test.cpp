// SPDX-License-Identifier: MIT
// The readings log on Windows files: other programs read and append to it while it grows, its
// name is UTF-8 whatever the code page, and the system's own words say why it cannot be opened.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/readings_log.h"
#include "tests/core/log_test_support.h"

namespace {

using namespace log_test;

// Everything `file` holds, read through a handle of its own.
std::string ReadAll(HANDLE file) {
    std::string text;
    // Back to the start on each call, because the tests poll through one handle and its position
    // stays where the last read ended.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
}

// The system's message for `code` as a cause inside a sentence: no full stop, no line end.
std::string SystemWords(DWORD code) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and stores its
    // address, so the buffer argument is really a pointer to `text`, hence the cast.
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // passed for them.
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = text != nullptr ? text : "";
    // The words are copied by now. If no message was found, `text` is still null, which LocalFree
    // accepts.
    LocalFree(text);
    // Works from the end, so a message like "Access is denied.\r\n" loses its line end first and
    // then its full stop.
    while (!words.empty() && std::string("\r\n .").find(words.back()) != std::string::npos)
        words.pop_back();
    return words;
}

TEST_F(LogFile, OtherProgramsReadItWhileItGrows) {
    const struct {
        const char* who;
        // Windows checks sharing both ways: what the later opener asks for must be allowed by the
        // earlier one, and what the earlier one holds must be allowed by the later. Without
        // FILE_SHARE_DELETE here, a log that asked for delete access would clash with this reader.
        DWORD share;  // what the reader lets others do
        bool first;   // the reader had it open before the log
    } readers[] = {
        {"a spreadsheet, opened after", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"a spreadsheet, opened before", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"a follower sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         false},
    };
    const auto when = ReadingsLog::Clock::now();
    const std::string row = ReadingsLog::Row(core::ReadingOf(Sample(), when));
    int n = 0;
    for (const auto& r : readers) {
        SCOPED_TRACE(r.who);
        const fs::path path = dir_ / ("read" + std::to_string(n++) + ".csv");
        HANDLE reader = INVALID_HANDLE_VALUE;
        const auto open_reader = [&] {
            // OPEN_ALWAYS makes the file when the reader comes first. The log then finds it there
            // but empty, and must still write the header.
            reader =
                CreateFileW(path.c_str(), GENERIC_READ, r.share, nullptr, OPEN_ALWAYS, 0, nullptr);
        };
        if (r.first) open_reader();
        std::string error;
        auto log = ReadingsLog::Open(path.string(), &error);
        ASSERT_NE(log, nullptr) << error;
        if (!r.first) open_reader();
        ASSERT_NE(reader, INVALID_HANDLE_VALUE)
            << "the log shares too little: error " << GetLastError();

        EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), when)));
        // The whole content is compared, so a row that is missing, doubled or half written keeps
        // this waiting until it fails.
        EXPECT_TRUE(Eventually([&] { return ReadAll(reader) == ReadingsLog::Header() + row; }))
            << ReadAll(reader);
        EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), when)));
        EXPECT_TRUE(
            Eventually([&] { return ReadAll(reader) == ReadingsLog::Header() + row + row; }));
        EXPECT_EQ(log->TakeReport(), std::nullopt);
        // The log closes while the reader still has the file open, so the reader is there for the
        // log's whole life in the "opened before" case.
        log.reset();
        CloseHandle(reader);
    }
}

TEST_F(LogFile, RowsGoAfterWhatAnotherProgramAppended) {
    const fs::path path = dir_ / "shared.csv";
    std::string error;
    auto log = ReadingsLog::Open(path.string(), &error);
    ASSERT_NE(log, nullptr) << error;
    const auto when = ReadingsLog::Clock::now();
    const std::string row = ReadingsLog::Row(core::ReadingOf(Sample(), when));
    ASSERT_TRUE(log->Write(core::ReadingOf(Sample(), when)));
    // The first row has to be in the file before the note is appended; otherwise the order
    // expected at the end would depend on timing.
    ASSERT_TRUE(Eventually([&] { return Slurp(path) == ReadingsLog::Header() + row; }));

    // FILE_APPEND_DATA without FILE_WRITE_DATA puts what is written at the end of the file,
    // wherever that is. Write sharing is needed because the log has the file open for writing.
    const HANDLE other =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    const std::string note = "# lamp 3 swapped\n";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(other, note.data(), static_cast<DWORD>(note.size()), &written, nullptr));
    CloseHandle(other);

    ASSERT_TRUE(log->Write(core::ReadingOf(Sample(), when)));
    // A log that wrote at a position it remembered would start right after its first row and cover
    // the 17 bytes of the note.
    EXPECT_TRUE(Eventually([&] { return Slurp(path) == ReadingsLog::Header() + row + note + row; }))
        << "written over what was appended: " << Slurp(path);
}

TEST_F(LogFile, TheNameIsUtf8WhateverTheCodePage) {
    const fs::path path = dir_.path() / u8"측정 résultat.csv";
    const std::u8string chars = path.u8string();
    // Open takes a plain string, so the UTF-8 bytes are copied over one by one. path.string()
    // would convert the name to the code page instead.
    const std::string utf8(chars.begin(), chars.end());
    std::string error;
    auto log = ReadingsLog::Open(utf8, &error);
    ASSERT_NE(log, nullptr) << error;
    const auto when = ReadingsLog::Clock::now();
    EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), when)));
    // This looks the file up by its wide name, so a log that read the UTF-8 bytes in another code
    // page would have made a file that is not found here.
    ASSERT_TRUE(fs::exists(path)) << "made under another name";
    // In the file before the log closes: Close waits for its writer only so long.
    EXPECT_TRUE(Eventually([&] {
        return Slurp(path) ==
               ReadingsLog::Header() + ReadingsLog::Row(core::ReadingOf(Sample(), when));
    })) << Slurp(path);
    log.reset();
}

TEST_F(LogFile, FilesThatCannotBeOpenedSayWhyInTheSystemsWords) {
    const struct {
        std::string path;
        // Opening a folder as if it were a file is refused as access denied. A file in a folder
        // that does not exist gives "path not found", which also shows that Open does not create
        // the folder.
        DWORD code;
    } cases[] = {
        {dir_.string(), ERROR_ACCESS_DENIED},
        {(dir_ / "missing" / "run.csv").string(), ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(ReadingsLog::Open(c.path, &error), nullptr);
        // The expected cause is fetched from the system rather than spelled out, so the check does
        // not depend on the language Windows runs in.
        EXPECT_EQ(error, "cannot open the readings log '" + c.path + "': " + SystemWords(c.code));
    }
}

}  // namespace
