#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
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
// Once `stop` asks, it returns at once with what it has drawn so far, or with no picture while
// the roll is still being laid.
RgbImage RenderPaper(const DotImage& paper, int scale = 3, const std::stop_token& stop = {});

// Saves a picture as PNG, whole or not at all: a failure leaves a file already at `path` as it
// was, and says why the file could not be written.
Result<void> WritePng(const RgbImage& image, const std::string& path);

// Returns the bytes of a PNG file of the picture, for a caller that writes the file its own way;
// fails, "interrupted", once `stop` asks it to stop.
Result<std::string> EncodePng(const RgbImage& image, const std::stop_token& stop = {});

// Reads a PNG file back as RGB; returns false when it is missing or no PNG.
[[nodiscard]] bool ReadPng(const std::string& path, RgbImage& image);

// Draws receipts one after another with one printer font, loaded for the first that is drawn.
class PreviewDrawer {
 public:
  // Prints the stream on paper `width` dots wide and returns the picture; `problems` gets what
  // the stream held that this tool never sends. Fails, in the operator's words, when the font is
  // missing, when `stop` asks it to stop, or, before anything is drawn, when the paper would be
  // longer than MaxPreviewLength.
  Result<RgbImage> Draw(std::string_view stream, int width, std::vector<std::string>& problems,
                        const std::stop_token& stop = {});

 private:
  std::unique_ptr<TextFont> font_;
};

// Draws a printer stream as PreviewDrawer::Draw does, with a font of its own, and saves the
// picture as WritePng does.
Result<void> WritePreviewPng(std::string_view stream, const std::string& path, int width,
                             std::vector<std::string>& problems);

}  // namespace kestrava
