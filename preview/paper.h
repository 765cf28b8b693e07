#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "preview/stream_parser.h"

namespace kestrava {

// The printer model's text line: its font is 16 dots high, 8 dots wide for an ASCII character and
// 16 for a double-byte one. A bit image's 8-dot band sits at dot rows 6 to 13 of that line, so
// that a glyph's bottom ink row (bit 1, band row 6) lines up with the text's baseline at row 12.
inline constexpr int kTextHeight = 16;
inline constexpr int kBandTop = 6;
// A 58 mm roll.
inline constexpr int kDefaultPaperWidth = 384;
// The paper widths a preview draws: narrower paper would not hold a double-byte character, and
// wider is no receipt's.
inline constexpr int kNarrowestPaper = 16;
inline constexpr int kWidestPaper = 4096;

// A monochrome picture in printer dots.
class DotImage {
 public:
  DotImage() = default;
  DotImage(int width, int height)
      : width_(width),
        height_(height),
        dots_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  bool At(int x, int y) const { return dots_[Index(x, y)] != 0; }
  void Set(int x, int y) { dots_[Index(x, y)] = 1; }

  // Adds `other` below this image; both are as wide.
  void Append(const DotImage& other);

 private:
  // A long receipt's dots outnumber what an int counts.
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> dots_;
};

// The printer's own font.
class TextFont {
 public:
  virtual ~TextFont() = default;

  // Returns one character (UTF-8) drawn in a cell `width` dots wide and kTextHeight dots high.
  virtual DotImage Draw(std::string_view character, int width) const = 0;
};

// What a stream leaves on the paper.
struct PrintedPaper {
  DotImage paper;
  // How many dots of each printed line were used, in order.
  std::vector<int> line_widths;
  // What the stream held that this tool never sends, with where it was: the first
  // kMostProblemsListed of them, then how many more there were.
  std::vector<std::string> problems;
  // Whether the caller's stop token asked for the printing to stop before it was done.
  bool stopped = false;
};

// How many of a stream's unexpected elements are listed one by one; a stream of garbage would
// otherwise take more memory for its list than for its bytes.
inline constexpr std::size_t kMostProblemsListed = 100;

// How many dots of paper a preview may hold: its picture takes 27 bytes a dot, so this keeps
// it near 200 MiB, a receipt of about 1,150 lines on a 58 mm roll.
inline constexpr std::uint64_t kMaxPreviewDots = 8'000'000;

// Returns how long a preview `width` dots wide may be, in dots.
inline std::uint64_t MaxPreviewLength(int width) {
  return kMaxPreviewDots / static_cast<std::uint64_t>(std::max(width, kNarrowestPaper));
}

// Returns how long the paper is that PrintOnPaper would print the stream on, in dots, without
// drawing anything; once `stop` asks, at once, with the length measured so far.
std::uint64_t PaperLength(std::string_view stream, int width = kDefaultPaperWidth,
                          std::stop_token stop = {});

// Returns why a preview `width` dots wide of paper `length` dots long would not be drawn, its paper
// being longer than a picture holds, in the operator's words; or nothing when it fits.
std::optional<std::string> PreviewTooLong(std::uint64_t length, int width);

// Prints a stream's elements on paper `width` dots wide: text in `font`, bit images dot by dot,
// each line advanced by its height plus the line spacing; a line wider than the paper wraps.
// Stops early, `stopped` set, once `stop` asks it to.
PrintedPaper PrintOnPaper(std::string_view stream, const TextFont& font,
                          int width = kDefaultPaperWidth, std::stop_token stop = {});

}  // namespace kestrava
