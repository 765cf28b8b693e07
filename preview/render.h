#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "preview/paper.h"
#include "system/result.h"

namespace kestrava {

// Loads the printer's font: 16 dots high, ASCII in half the width of a Chinese character, every
// dot either printed or not, never grey, as a dot printer draws text. Where it comes from is the
// platform's: a file of Debian's fonts-wqy-microhei, or a Chinese face Windows has.
Result<std::unique_ptr<TextFont>> LoadPrinterFont();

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
// was, and says why the file could not be written.
Result<void> WritePng(const RgbImage& image, const std::string& path);

// Reads a PNG file back as RGB; returns false when it is missing or no PNG.
[[nodiscard]] bool ReadPng(const std::string& path, RgbImage& image);

// Draws receipts one after another with one printer font, loaded for the first that is drawn.
class PreviewDrawer {
 public:
  // Prints the elements on paper `width` dots wide and saves the picture as PNG; `problems` gets
  // what the stream held that this tool never sends. Fails, in the operator's words, when the
  // font is missing, the file cannot be written, or, before anything is drawn or written, when
  // the paper would be longer than MaxPreviewLength.
  Result<void> Draw(const std::vector<StreamElement>& elements, const std::string& path, int width,
                    std::vector<std::string>& problems);

 private:
  std::unique_ptr<TextFont> font_;
};

// Parses a printer stream and draws it as PreviewDrawer::Draw does, with a font of its own.
Result<void> WritePreviewPng(std::string_view stream, const std::string& path, int width,
                             std::vector<std::string>& problems);

}  // namespace kestrava
