#include "render/render.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "i18n/translation.h"
#include "preview/stream_parser.h"

namespace kestrava {

RgbImage RenderPaper(const DotImage& paper, int scale, std::stop_token stop) {
  scale = std::max(scale, 1);
  const int margin = 4 * scale;
  RgbImage image;
  image.width = paper.width() * scale + 2 * margin;
  image.height = paper.height() * scale + 2 * margin;
  constexpr std::uint8_t kPaper[3] = {252, 251, 246};
  constexpr std::uint8_t kInk[3] = {38, 36, 48};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = kPaper[i % 3];

  // Each dot is a disc as wide as its cell, its edge smoothed by sampling every pixel 4 x 4 times.
  constexpr int kSamples = 4;
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(scale) * scale);
  const double radius = scale * 0.5;
  for (int py = 0; py < scale; ++py) {
    for (int px = 0; px < scale; ++px) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double dx = px + (sx + 0.5) / kSamples - radius;
          const double dy = py + (sy + 0.5) / kSamples - radius;
          inside += dx * dx + dy * dy <= radius * radius;
        }
      }
      coverage[static_cast<std::size_t>(py) * scale + px] =
          static_cast<std::uint8_t>(inside * 255 / (kSamples * kSamples));
    }
  }
  for (int y = 0; y < paper.height(); ++y) {
    if (stop.stop_requested()) return image;
    for (int x = 0; x < paper.width(); ++x) {
      if (!paper.At(x, y)) continue;
      for (int py = 0; py < scale; ++py) {
        for (int px = 0; px < scale; ++px) {
          const int a = coverage[static_cast<std::size_t>(py) * scale + px];
          std::uint8_t* pixel =
              &image.pixels[(static_cast<std::size_t>(margin + y * scale + py) * image.width +
                             margin + x * scale + px) *
                            3];
          for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<std::uint8_t>((kPaper[c] * (255 - a) + kInk[c] * a + 127) / 255);
        }
      }
    }
  }
  return image;
}

Result<RgbImage> PreviewDrawer::Draw(std::string_view stream, int width,
                                     std::vector<std::string>& problems, std::stop_token stop) {
  // Measured before anything is drawn or opened: the picture's memory grows with its length.
  const std::uint64_t length = PaperLength(stream, width);
  if (length > MaxPreviewLength(width)) {
    return Fail(Translated(
        "the receipt would be {1} dots long; a preview {2} dots wide holds at most {3}",
        std::to_string(length), std::to_string(width), std::to_string(MaxPreviewLength(width))));
  }
  if (!font_) {
    Result<std::unique_ptr<TextFont>> font = LoadPrinterFont();
    if (!font) return Unexpected{font.error()};
    font_ = std::move(font).value();
  }
  PrintedPaper printed = PrintOnPaper(stream, *font_, width, stop);
  problems = std::move(printed.problems);
  RgbImage picture = RenderPaper(printed.paper, 3, stop);
  if (printed.stopped || stop.stop_requested()) return Fail(Translated("interrupted"));
  return picture;
}

Result<void> WritePreviewPng(std::string_view stream, const std::string& path, int width,
                             std::vector<std::string>& problems) {
  const Result<RgbImage> picture = PreviewDrawer().Draw(stream, width, problems);
  if (!picture) return Unexpected{picture.error()};
  return WritePng(*picture, path);
}

}  // namespace kestrava
