// SPDX-License-Identifier: MIT
#include <windows.h>

// The GUIDs of the codecs defined here, once, rather than taken from an import library.
#include <initguid.h>

#include <wincodec.h>

#include <memory>

#include "device/names_win32.h"
#include "win/png.h"
#include "win/wide.h"

namespace win {
namespace {

struct Release {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using Com = std::unique_ptr<T, Release>;

// What the system says an HRESULT means, e.g. "Access denied."
std::string Said(HRESULT result) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring said(text != nullptr ? text : L"", length);
    LocalFree(text);
    while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L' '))
        said.pop_back();
    if (!said.empty()) return Narrow(said);
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(result));
    return std::string("error ") + hex;
}

// The PNG into `out`, a stream in memory.
HRESULT Encode(IStream* out, int width, int height, const std::uint32_t* pixels) {
    IWICImagingFactory* made = nullptr;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(&made));
    if (FAILED(result)) return result;
    const Com<IWICImagingFactory> factory(made);

    const UINT stride = static_cast<UINT>(width) * 4;
    IWICBitmap* bitmap_made = nullptr;
    result = factory->CreateBitmapFromMemory(
        static_cast<UINT>(width), static_cast<UINT>(height), GUID_WICPixelFormat32bppBGR, stride,
        stride * static_cast<UINT>(height),
        reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(pixels)), &bitmap_made);
    if (FAILED(result)) return result;
    const Com<IWICBitmap> bitmap(bitmap_made);

    IWICStream* stream_made = nullptr;
    if (FAILED(result = factory->CreateStream(&stream_made))) return result;
    const Com<IWICStream> stream(stream_made);
    if (FAILED(result = stream->InitializeFromIStream(out))) return result;

    IWICBitmapEncoder* encoder_made = nullptr;
    if (FAILED(result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder_made)))
        return result;
    const Com<IWICBitmapEncoder> encoder(encoder_made);
    if (FAILED(result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache))) return result;

    IWICBitmapFrameEncode* frame_made = nullptr;
    IPropertyBag2* options_made = nullptr;
    if (FAILED(result = encoder->CreateNewFrame(&frame_made, &options_made))) return result;
    const Com<IWICBitmapFrameEncode> frame(frame_made);
    const Com<IPropertyBag2> options(options_made);
    if (FAILED(result = frame->Initialize(options.get()))) return result;
    if (FAILED(result = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))))
        return result;
    // Opaque: 24 bits a pixel; the encoder converts from the bitmap's 32.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(result = frame->SetPixelFormat(&format))) return result;
    if (FAILED(result = frame->WriteSource(bitmap.get(), nullptr))) return result;
    if (FAILED(result = frame->Commit())) return result;
    return encoder->Commit();
}

// Writes `size` bytes to a new file beside `target` and puts it in the target's place once all
// of it is on the disk: a picture that fails half-way leaves the one it was to replace as it
// was, and no part of itself.
bool Replace(const std::wstring& target, const void* bytes, DWORD size, std::string& error) {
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
        error = Said(static_cast<HRESULT>(GetLastError()));
        return false;
    }
    DWORD code = ERROR_SUCCESS;
    if (const std::string what = serial::names::NotAFile(file); !what.empty()) {
        error = "It is " + what + ".";
    } else {
        DWORD written = 0;
        if (!WriteFile(file, bytes, size, &written, nullptr)) {
            code = GetLastError();
        } else if (written != size) {
            code = ERROR_HANDLE_DISK_FULL;
        } else if (!FlushFileBuffers(file)) {
            code = GetLastError();
        }
    }
    CloseHandle(file);
    if (error.empty() && code == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        code = GetLastError();
    }
    if (error.empty() && code == ERROR_SUCCESS) return true;
    DeleteFileW(temporary.c_str());
    if (error.empty()) error = Said(static_cast<HRESULT>(code));
    return false;
}

}  // namespace

bool WritePng(const std::wstring& path, int width, int height, const std::uint32_t* pixels,
              std::string& error) {
    // Only a file on a disk: "COM2.png" may be serial port 2, and the picture would go down
    // its line as frames.
    std::wstring full;
    if (const std::string what = serial::names::NotAFile(Narrow(path), &full); !what.empty()) {
        error = "It is " + what + ".";
        return false;
    }
    // The whole picture in memory first, so that nothing is written unless all of it can be.
    IStream* memory_made = nullptr;
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, &memory_made);
    if (FAILED(result)) {
        error = Said(result);
        return false;
    }
    const Com<IStream> memory(memory_made);
    // COM on this thread for as long as it takes; a thread that has it already keeps it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    result = Encode(memory.get(), width, height, pixels);
    if (SUCCEEDED(com)) CoUninitialize();
    HGLOBAL bytes = nullptr;
    STATSTG about{};
    if (SUCCEEDED(result)) result = memory->Stat(&about, STATFLAG_NONAME);
    if (SUCCEEDED(result)) result = GetHGlobalFromStream(memory.get(), &bytes);
    if (FAILED(result)) {
        error = Said(result);
        return false;
    }
    const void* png = GlobalLock(bytes);
    const bool saved = Replace(full, png, static_cast<DWORD>(about.cbSize.QuadPart), error);
    GlobalUnlock(bytes);
    return saved;
}

}  // namespace win
