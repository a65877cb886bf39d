// SPDX-License-Identifier: MIT
#include <windows.h>

// The GUIDs of the codecs defined here, once, rather than taken from an import library.
#include <initguid.h>

#include <wincodec.h>

#include <memory>

#include "core/log_file.h"
#include "device/names_win32.h"
#include "text/error.h"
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
    // Written beside the file and put in its place once complete: a picture that fails half-way
    // leaves the one it was to replace as it was.
    const char* png = static_cast<const char*>(GlobalLock(bytes));
    std::string cause;
    const bool saved = core::ReplaceWhole(
        Narrow(full), std::string_view(png, static_cast<std::size_t>(about.cbSize.QuadPart)),
        &cause);
    GlobalUnlock(bytes);
    // A sentence, as the system's own messages are.
    if (!saved) error = text::ErrorText(text::Capitalized(cause));
    return saved;
}

}  // namespace win
