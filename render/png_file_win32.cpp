/*
 * Writes, encodes and reads PNG pictures through the Windows Imaging Component. WritePng and
 * EncodePng share Encode and differ in the stream they ready for it: a scratch file that is then
 * renamed, or memory that is then copied into a string. ReadPng goes the other way, through a
 * decoder and a converter, into the same tightly packed RGB rows. Each of them sets COM up for the
 * thread before it creates an interface pointer, so that the pointers are released before COM is
 * closed.
 */
#include <windows.h>

#include <wincodec.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoding/wide_win32.h"
#include "i18n/translation.h"
#include "render/render.h"
#include "system/system_reason_win32.h"

namespace kestrava {
namespace {

// A COM interface pointer that releases itself.
template <typename Interface>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (pointer_) pointer_->Release();
  }
  // For a pointer that is still empty: a second interface stored here would replace the first
  // without releasing it.
  Interface** out() { return &pointer_; }
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

// COM for this thread, for as long as the picture takes; a thread that had it already keeps it.
class ComForThisThread {
 public:
  // A repeated initialisation in the same mode also succeeds and must be balanced. It fails when
  // the thread already runs COM in another mode; COM is usable then, but is not ours to close.
  ComForThisThread() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ComForThisThread(const ComForThisThread&) = delete;
  ComForThisThread& operator=(const ComForThisThread&) = delete;
  ~ComForThisThread() {
    if (started_) CoUninitialize();
  }

 private:
  bool started_;
};

// The system's words for a failure; the imaging component's own codes have none, and are named
// by number.
std::string ReasonOf(HRESULT result) {
  // A Win32 error wrapped in an HRESULT carries its code in the low 16 bits: 0x80070005 gives 5,
  // which SystemReason can put into words.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return SystemReason(HRESULT_CODE(result));
  char code[16] = {};
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return Translated("Windows imaging error {1}", code);
}

// Encodes the picture as PNG into a stream that `open` readies: a file, or memory.
template <typename Open>
HRESULT Encode(const RgbImage& image, Open open) {
  // Each step runs only while `result` is a success, so the first failure skips the rest and is
  // what the caller gets.
  Com<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(factory.out()));
  Com<IWICStream> stream;
  if (SUCCEEDED(result)) result = factory->CreateStream(stream.out());
  if (SUCCEEDED(result)) result = open(stream.get());
  Com<IWICBitmapEncoder> encoder;
  if (SUCCEEDED(result))
    result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
  if (SUCCEEDED(result)) result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  Com<IWICBitmapFrameEncode> frame;
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(frame.out(), nullptr);
  if (SUCCEEDED(result)) result = frame->Initialize(nullptr);
  if (SUCCEEDED(result)) {
    result = frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height));
  }
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(result)) result = frame->SetPixelFormat(&format);
  // SetPixelFormat may replace the format asked for with the nearest one it supports. The rows
  // below are laid out for BGR alone, so another answer must stop here.
  if (SUCCEEDED(result) && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
    result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  if (SUCCEEDED(result)) {
    // The encoder takes blue, green, red; rows padded to whole 32-bit words.
    const UINT stride = (static_cast<UINT>(image.width) * 3 + 3) & ~3u;
    // For a width of 5, 15 bytes of pixels make a stride of 16; two rows then need 32 bytes, with
    // the padding left at zero.
    std::vector<BYTE> rows(static_cast<std::size_t>(stride) *
                           static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      const std::uint8_t* from =
          &image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3];
      BYTE* to = &rows[static_cast<std::size_t>(y) * stride];
      // Swaps the outer two bytes of a pixel: red 10, green 20, blue 30 is stored as 30, 20, 10.
      for (int x = 0; x < image.width; ++x) {
        to[x * 3] = from[x * 3 + 2];
        to[x * 3 + 1] = from[x * 3 + 1];
        to[x * 3 + 2] = from[x * 3];
      }
    }
    result = frame->WritePixels(static_cast<UINT>(image.height), stride,
                                static_cast<UINT>(rows.size()), rows.data());
  }
  // The frame must be committed before the encoder, whose commit completes the file.
  if (SUCCEEDED(result)) result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  return result;
}

}  // namespace

Result<void> WritePng(const RgbImage& image, const std::string& path) {
  const std::wstring target = ToWide(path, CP_UTF8);
  // The picture goes into a new file beside its target and takes the target's name only once it
  // is whole, so a failure never touches a picture already there.
  const std::wstring scratch = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".partial";
  HRESULT result;
  {
    const ComForThisThread com;
    // Encode releases its stream and encoder before it returns, so the scratch file is no longer
    // held open when it is deleted or renamed below.
    result = Encode(image, [&scratch](IWICStream* stream) {
      return stream->InitializeFromFilename(scratch.c_str(), GENERIC_WRITE);
    });
  }
  if (FAILED(result)) {
    DeleteFileW(scratch.c_str());
    return Fail(Translated("cannot write {1}: {2}", path, ReasonOf(result)));
  }
  if (!MoveFileExW(scratch.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Read before DeleteFileW, which can set an error of its own.
    const DWORD error = GetLastError();
    DeleteFileW(scratch.c_str());
    return Fail(Translated("cannot write {1}: {2}", path, SystemReason(error)));
  }
  return {};
}

Result<std::string> EncodePng(const RgbImage& image, const std::stop_token& stop) {
  // The imaging component encodes the whole picture in one call: asked before it, only.
  if (stop.stop_requested()) return Fail(Translated("interrupted"));
  const ComForThisThread com;
  Com<IStream> memory;
  // TRUE makes the stream free its memory block when it is released, so the bytes are copied into
  // `png` while `memory` still lives.
  HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, memory.out());
  if (SUCCEEDED(result)) {
    result = Encode(image, [&memory](IWICStream* stream) {
      return stream->InitializeFromIStream(memory.get());
    });
  }
  HGLOBAL global = nullptr;
  if (SUCCEEDED(result)) result = GetHGlobalFromStream(memory.get(), &global);
  // The length comes from the stream, because the memory block behind it can be larger than what
  // was written.
  STATSTG size{};
  if (SUCCEEDED(result)) result = memory->Stat(&size, STATFLAG_NONAME);
  if (FAILED(result)) {
    return Fail(Translated("cannot encode the picture: {1}", ReasonOf(result)));
  }
  const void* bytes = GlobalLock(global);
  if (!bytes)
    return Fail(Translated("cannot encode the picture: {1}", SystemReason(GetLastError())));
  std::string png(static_cast<const char*>(bytes), static_cast<std::size_t>(size.cbSize.QuadPart));
  GlobalUnlock(global);
  return png;
}

bool ReadPng(const std::string& path, RgbImage& image) {
  const ComForThisThread com;
  Com<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(factory.out()));
  Com<IWICBitmapDecoder> decoder;
  if (SUCCEEDED(result)) {
    result =
        factory->CreateDecoderFromFilename(ToWide(path, CP_UTF8).c_str(), nullptr, GENERIC_READ,
                                           WICDecodeMetadataCacheOnDemand, decoder.out());
  }
  Com<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(result)) result = decoder->GetFrame(0, frame.out());
  Com<IWICFormatConverter> converter;
  if (SUCCEEDED(result)) result = factory->CreateFormatConverter(converter.out());
  if (SUCCEEDED(result)) {
    // Whatever pixel format the picture is stored in, the converter delivers RGB, so no bytes need
    // swapping here.
    result = converter->Initialize(frame.get(), GUID_WICPixelFormat24bppRGB,
                                   WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom);
  }
  UINT width = 0;
  UINT height = 0;
  if (SUCCEEDED(result)) result = converter->GetSize(&width, &height);
  // Up to here `image` is untouched; if CopyPixels fails afterwards, it already has the new size,
  // and its pixels must not be used.
  if (FAILED(result)) return false;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  // Rows are packed without padding, unlike in Encode: 5 by 2 pixels take 30 bytes, with a stride
  // of 15.
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  return SUCCEEDED(converter->CopyPixels(nullptr, width * 3, static_cast<UINT>(image.pixels.size()),
                                         image.pixels.data()));
}

}  // namespace kestrava
