#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <utility>

#include "encoding/utf8.h"
#include "i18n/translation.h"
#include "render/render.h"

namespace kestrava {
namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// The collection's second face is the monospaced one.
constexpr FT_Long kMonoFace = 1;

// The printer's font: WenQuanYi Micro Hei Mono, 16 dots high, ASCII in half the width of a
// Chinese character, drawn in the rasteriser's monochrome mode, which is a dot printer's own view
// of a font: every dot either printed or not, never grey.
class FreeTypeFont final : public TextFont {
 public:
  struct Handles {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
      if (face) FT_Done_Face(face);
      if (library) FT_Done_FreeType(library);
    }
  };

  explicit FreeTypeFont(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

  DotImage Draw(std::string_view character, int width) const override;

 private:
  std::unique_ptr<Handles> handles_;
};

DotImage FreeTypeFont::Draw(std::string_view character, int width) const {
  DotImage cell(width, kTextHeight);
  const Decoded decoded = DecodeUtf8(character, 0);
  if (character.empty() || decoded.length == 0) return cell;
  FT_Face face = handles_->face;
  if (FT_Load_Char(face, decoded.code_point, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    return cell;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  // Centred in its cell, standing on the baseline that the font's descent leaves at the bottom.
  const int advance = static_cast<int>(face->glyph->advance.x >> 6);
  const int baseline = kTextHeight + static_cast<int>(face->size->metrics.descender >> 6);
  const int left = (width - advance) / 2 + face->glyph->bitmap_left;
  const int top = baseline - face->glyph->bitmap_top;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* bits = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      if (!(bits[column / 8] & (0x80 >> (column % 8)))) continue;
      const int x = left + static_cast<int>(column);
      const int y = top + static_cast<int>(row);
      if (x >= 0 && x < width && y >= 0 && y < kTextHeight) cell.Set(x, y);
    }
  }
  return cell;
}

}  // namespace

Result<std::unique_ptr<TextFont>> LoadPrinterFont() {
  auto handles = std::make_unique<FreeTypeFont::Handles>();
  if (FT_Init_FreeType(&handles->library) != 0 ||
      FT_New_Face(handles->library, kFontPath, kMonoFace, &handles->face) != 0 ||
      FT_Set_Pixel_Sizes(handles->face, 0, kTextHeight) != 0) {
    return Fail(
        Translated("cannot load the preview's font {1} (Debian's fonts-wqy-microhei)", kFontPath));
  }
  return std::unique_ptr<TextFont>(std::make_unique<FreeTypeFont>(std::move(handles)));
}

}  // namespace kestrava
