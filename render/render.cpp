/*
 * Turns a printer stream into an RGB picture of the printed paper. PreviewDrawer::Draw measures
 * the stream, loads the font if it holds none yet, has PrintOnPaper set the dots, and passes the
 * result to RenderPaper, which lays a blank roll and copies one prepared cell onto it for each
 * printed dot. The stop token is passed to the measuring, the printing and the rendering.
 * WritePreviewPng runs the same path once and saves the picture.
 */
#include "render/render.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "i18n/translation.h"
#include "preview/stream_parser.h"

namespace kestrava {
namespace {

constexpr std::uint8_t kPaper[3] = {252, 251, 246};
constexpr std::uint8_t kInk[3] = {38, 36, 48};

// Returns the pixels of one dot's cell, `scale` wide and high: a disc as wide as the cell, its
// edge smoothed by sampling every pixel 4 x 4 times. The cell is worked out once and copied for
// every dot, as a long receipt has millions of them.
std::vector<std::uint8_t> DotCell(int scale) {
  constexpr int kSamples = 4;
  const std::size_t cell_bytes = static_cast<std::size_t>(scale) * 3;
  std::vector<std::uint8_t> cell(cell_bytes * static_cast<std::size_t>(scale));
  const double radius = scale * 0.5;
  for (int py = 0; py < scale; ++py) {
    for (int px = 0; px < scale; ++px) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double dx = px + (sx + 0.5) / kSamples - radius;
          const double dy = py + (sy + 0.5) / kSamples - radius;
          // At scale 3 the radius is 1.5: a corner pixel has 8 of its 16 samples inside the disc,
          // and the other five pixels have all 16.
          inside += dx * dx + dy * dy <= radius * radius;
        }
      }
      // Coverage from 0 to 255 keeps the mix in whole numbers: 8 of 16 samples give 127. Adding
      // 127 before dividing by 255 rounds to the nearest value, so the corner's red is (252 * 128
      // + 38 * 127 + 127) / 255 = 145.
      const int a = inside * 255 / (kSamples * kSamples);
      for (int c = 0; c < 3; ++c) {
        cell[static_cast<std::size_t>(py) * cell_bytes + static_cast<std::size_t>(px) * 3 +
             static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((kPaper[c] * (255 - a) + kInk[c] * a + 127) / 255);
      }
    }
  }
  return cell;
}

}  // namespace

RgbImage RenderPaper(const DotImage& paper, int scale, const std::stop_token& stop) {
  scale = std::max(scale, 1);
  const int margin = 4 * scale;
  RgbImage image;
  // At scale 3 the margin is 12 pixels, so paper 384 dots wide gives 384 * 3 + 24 = 1176 pixels.
  image.width = paper.width() * scale + 2 * margin;
  image.height = paper.height() * scale + 2 * margin;
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  const std::size_t cell_bytes = static_cast<std::size_t>(scale) * 3;
  const std::vector<std::uint8_t> cell = DotCell(scale);
  std::vector<std::uint8_t> blank(row_bytes);
  for (std::size_t i = 0; i < row_bytes; ++i) blank[i] = kPaper[i % 3];
  // Row by row rather than resized: zeroing some 200 MiB first would cost as much again.
  image.pixels.reserve(row_bytes * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // The pixels do not fill width x height yet, so the half-laid image must not be returned with
    // its size set.
    if (stop.stop_requested()) return {};
    image.pixels.insert(image.pixels.end(), blank.begin(), blank.end());
  }
  // Taken only after the last insert, as a vector that grows may move its pixels.
  std::uint8_t* const pixels = image.pixels.data();
  for (int y = 0; y < paper.height(); ++y) {
    if (stop.stop_requested()) return image;
    std::uint8_t* const top = pixels + static_cast<std::size_t>(margin + y * scale) * row_bytes +
                              static_cast<std::size_t>(margin) * 3;
    for (int x = 0; x < paper.width(); ++x) {
      if (!paper.At(x, y)) continue;
      for (int py = 0; py < scale; ++py) {
        // Cells of neighbouring dots never overlap, and the cell's edge is already mixed with the
        // paper's colour, so a plain copy is enough.
        std::memcpy(top + static_cast<std::size_t>(py) * row_bytes +
                        static_cast<std::size_t>(x) * cell_bytes,
                    cell.data() + static_cast<std::size_t>(py) * cell_bytes, cell_bytes);
      }
    }
  }
  return image;
}

Result<RgbImage> PreviewDrawer::Draw(std::string_view stream, int width,
                                     std::vector<std::string>& problems,
                                     const std::stop_token& stop) {
  // Measured before anything is drawn or opened: the picture's memory grows with its length.
  const std::uint64_t length = PaperLength(stream, width, stop);
  if (stop.stop_requested()) return Fail(Translated("interrupted"));
  if (std::optional<std::string> too_long = PreviewTooLong(length, width)) {
    return Fail(*std::move(too_long));
  }
  if (!font_) {
    Result<std::unique_ptr<TextFont>> font = LoadPrinterFont();
    if (!font) return Unexpected{font.error()};
    // Set only on success: after a failed load font_ stays null and the next Draw tries again.
    font_ = std::move(font).value();
  }
  PrintedPaper printed = PrintOnPaper(stream, *font_, width, stop);
  // Replaces the caller's list even if the call then ends as interrupted; the failures above leave
  // it untouched.
  problems = std::move(printed.problems);
  RgbImage picture = RenderPaper(printed.paper, 3, stop);
  // After a stop the picture may be empty or half drawn, so it is dropped here.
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
