#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "encoding/utf8.h"
#include "encoding/wide_win32.h"
#include "i18n/translation.h"
#include "render/render.h"
#include "system/gdi_object_win32.h"

namespace kestrava {
namespace {

// Chinese faces that Windows ships, best first: SimSun carries hand-made bitmaps at this size,
// which is how a dot printer's own font looks; the last is what a system with Debian's fonts
// offers under Wine.
constexpr std::array<const wchar_t*, 4> kFaces = {L"SimSun", L"NSimSun", L"Microsoft YaHei",
                                                  L"WenQuanYi Micro Hei"};

// The widest cell the paper asks for: a Chinese character's.
constexpr int kWidestCell = 64;

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool HasFace(HDC dc, const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy_s(wanted.lfFaceName, face, _TRUNCATE);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// GDI's own drawing of a Chinese face without smoothing, into a black-and-white cell.
class GdiFont final : public TextFont {
 public:
  GdiFont(MemoryDc context, GdiObject<HFONT> font, GdiObject<HBITMAP> bitmap, void* bits)
      : font_(std::move(font)),
        bitmap_(std::move(bitmap)),
        context_(std::move(context)),
        bits_(static_cast<const std::uint32_t*>(bits)) {
    const HDC dc = context_.get();
    SelectObject(dc, font_.get());
    SelectObject(dc, bitmap_.get());
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    descent_ = metrics.tmDescent;
  }

  DotImage Draw(std::string_view character, int width) const override {
    DotImage cell(width, kTextHeight);
    const Decoded decoded = DecodeUtf8(character, 0);
    if (character.empty() || decoded.length == 0 || width > kWidestCell) return cell;
    const std::wstring text = ToWide(character.substr(0, decoded.length), CP_UTF8);
    const RECT whole{0, 0, kWidestCell, kTextHeight};
    const HDC dc = context_.get();
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &whole, L"", 0, nullptr);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // Centred in its cell, standing on the baseline that the font's descent leaves at the bottom.
    ExtTextOutW(dc, (width - extent.cx) / 2, kTextHeight - descent_, 0, nullptr, text.c_str(),
                static_cast<UINT>(text.size()), nullptr);
    GdiFlush();
    for (int y = 0; y < kTextHeight; ++y) {
      for (int x = 0; x < width; ++x) {
        if ((bits_[static_cast<std::size_t>(y * kWidestCell + x)] & 0xFFFFFF) != 0xFFFFFF) {
          cell.Set(x, y);
        }
      }
    }
    return cell;
  }

 private:
  GdiObject<HFONT> font_;
  GdiObject<HBITMAP> bitmap_;
  // Declared after what is selected into it, so deleted before them: GDI deletes no object that
  // a device context still holds.
  MemoryDc context_;
  const std::uint32_t* bits_;
  int descent_ = 0;
};

}  // namespace

Result<std::unique_ptr<TextFont>> LoadPrinterFont() {
  MemoryDc context(CreateCompatibleDC(nullptr));
  if (!context) return Fail(Translated("cannot draw the preview's text"));
  const wchar_t* face = nullptr;
  for (const wchar_t* candidate : kFaces) {
    if (HasFace(context.get(), candidate)) {
      face = candidate;
      break;
    }
  }
  if (!face) {
    return Fail(
        Translated("this system has no Chinese font for the preview (SimSun or "
                   "Microsoft YaHei)"));
  }
  // A cell's height is the font's em: -16 asks for characters, not lines, 16 pixels high.
  GdiObject<HFONT> font(CreateFontW(-kTextHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                    NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, face));
  BITMAPINFO info{};
  info.bmiHeader = {
      sizeof(BITMAPINFOHEADER), kWidestCell, -kTextHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  GdiObject<HBITMAP> bitmap(
      CreateDIBSection(context.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!font || !bitmap || !bits) return Fail(Translated("cannot draw the preview's text"));
  return std::unique_ptr<TextFont>(
      std::make_unique<GdiFont>(std::move(context), std::move(font), std::move(bitmap), bits));
}

}  // namespace kestrava
