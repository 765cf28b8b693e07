#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "preview/paper.h"

namespace kestrava {

// The printer's font: WenQuanYi Micro Hei Mono, 16 dots high, ASCII in half the width of a
// Chinese character, drawn in the rasteriser's monochrome mode, which is a dot printer's own view
// of a font: every dot either printed or not, never grey.
class FreeTypeFont final : public TextFont {
 public:
  // Loads the font from where Debian's fonts-wqy-microhei puts it; throws when it is missing.
  FreeTypeFont();
  ~FreeTypeFont() override;
  FreeTypeFont(const FreeTypeFont&) = delete;
  FreeTypeFont& operator=(const FreeTypeFont&) = delete;

  DotImage Draw(std::string_view character, int width) const override;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

// A picture in 8-bit RGB, row by row, top row first.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool operator==(const RgbImage&) const = default;
};

// Returns the paper as a picture: round dots, `scale` pixels apart, on a white roll with a margin.
RgbImage RenderPaper(const DotImage& paper, int scale = 3);

// Saves a picture as PNG, whole or not at all: a failure leaves a file already at `path` as it
// was. Returns false when the file cannot be written, with errno saying why.
bool WritePng(const RgbImage& image, const std::string& path);

// Reads a PNG file back as RGB; returns false when it is missing or no PNG.
bool ReadPng(const std::string& path, RgbImage& image);

// A stream whose picture would be longer than a preview holds.
class PreviewTooLong : public std::runtime_error {
 public:
  PreviewTooLong(std::uint64_t length, std::uint64_t limit, int width);
};

// Parses a printer stream, prints it on paper `width` dots wide and saves the picture as PNG.
// Returns false when the file cannot be written; `problems` gets what the stream held that this
// tool never sends. Throws PreviewTooLong, before drawing or writing anything, for paper longer
// than MaxPreviewLength.
bool WritePreviewPng(std::string_view stream, const std::string& path, int width,
                     std::vector<std::string>& problems);

}  // namespace kestrava
