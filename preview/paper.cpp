/*
 * Replays a printer stream onto a grid of dots, or only measures how long the paper would get. One
 * loop pulls elements from a StreamReader and passes them to the drawing steps, which share a line
 * buffer, a horizontal position and the line spacing in force; a finished line is appended to the
 * paper. PrintOnPaper and PaperLength run the same loop with and without a font, so both wrap
 * alike, and PreviewTooLong judges the measured length.
 */
#include "preview/paper.h"

#include <algorithm>
#include <stdexcept>

#include "encoding/codepage.h"
#include "i18n/translation.h"
#include "preview/dump.h"

namespace kestrava {

// Rows lie one after another in dots_, so dots added at the end come out below; with another
// width, Index would read them shifted.
void DotImage::Append(const DotImage& other) {
  dots_.insert(dots_.end(), other.dots_.begin(), other.dots_.end());
  height_ += other.height_;
}

namespace {

using Kind = StreamElement::Kind;

// Good for one Run, which moves the result out; length_ is kept apart from it and stays readable
// afterwards.
class Printer {
 public:
  // Without a font it only measures: it lays the paper out but draws nothing.
  Printer(const TextFont* font, int width) : font_(font), width_(std::max(width, kNarrowestPaper)) {
    result_.paper = DotImage(width_, 0);
    if (font_) line_ = DotImage(width_, kTextHeight);
  }

  std::uint64_t length() const { return length_; }

  PrintedPaper Run(std::string_view stream, const std::stop_token& stop) {
    StreamReader reader(stream);
    std::size_t unlisted = 0;
    for (StreamElement element; reader.Next(element);) {
      // Asked once per element, before it is handled; a line not yet fed is left out of the
      // result.
      if (stop.stop_requested()) {
        result_.stopped = true;
        return std::move(result_);
      }
      if (!element.Expected()) {
        if (result_.problems.size() < kMostProblemsListed) {
          result_.problems.push_back(
              Translated("byte {1}: {2}", std::to_string(element.offset), Describe(element)));
        } else {
          // With 150 unexpected elements, 100 are listed and one closing entry counts the other
          // 50.
          ++unlisted;
        }
      }
      switch (element.kind) {
        case Kind::kLineSpacing:
          gap_ = element.spacing;
          break;
        case Kind::kBitImage:
        // Only a cut-short bit image has columns; for other cut-short commands nothing is drawn or
        // moved.
        case Kind::kCutShort:
          BitImage(element.columns);
          break;
        case Kind::kText:
          Text(element.bytes);
          break;
        case Kind::kInvalidText:
          Character("?", 8);
          break;
        case Kind::kEndOfLine:
        case Kind::kStrayLineFeed:
          FeedLine();
          break;
        case Kind::kUnknownCommand:
        case Kind::kControl:
          break;
      }
    }
    if (unlisted == 1) {
      result_.problems.push_back(Translated("1 more unexpected element is not listed"));
    } else if (unlisted > 1) {
      result_.problems.push_back(
          Translated("{1} more unexpected elements are not listed", std::to_string(unlisted)));
    }
    if (used_) {
      result_.problems.push_back(
          Translated("the stream ends without a CR: the last line is shown, but a printer would "
                     "hold it back"));
      FeedLine();
    }
    return std::move(result_);
  }

 private:
  // The spacing in force goes below the 16 text rows: with a gap of 8, a line takes 24 dots.
  // Measuring skips the dots but must reset x_ all the same, or its wraps would differ.
  void FeedLine() {
    length_ += static_cast<std::uint64_t>(kTextHeight + gap_);
    if (font_) {
      result_.line_widths.push_back(x_);
      result_.paper.Append(line_);
      result_.paper.Append(DotImage(width_, gap_));
      line_ = DotImage(width_, kTextHeight);
    }
    x_ = 0;
    used_ = false;
  }

  void WrapFor(int width) {
    // An empty line is not fed here, so a wide item leaves no blank line above it. On 384 dots, 16
    // more at x_ 376 make 392 and wrap; at 368 they just fit.
    if (x_ > 0 && x_ + width > width_) FeedLine();
  }

  void BitImage(std::string_view columns) {
    // A glyph goes whole to the next line; an image wider than the paper wraps column by column.
    WrapFor(static_cast<int>(std::min(columns.size(), static_cast<std::size_t>(width_))));
    for (const char byte : columns) {
      const auto column = static_cast<unsigned char>(byte);
      WrapFor(1);
      for (int bit = 7; bit >= 0 && font_; --bit) {
        // The top bit is the top dot: bit 7 lands on row 6, bit 0 on row 13.
        if ((column >> bit) & 1) line_.Set(x_, kBandTop + (7 - bit));
      }
      ++x_;
      used_ = true;
    }
  }

  void Text(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const bool double_byte =
          IsCp936LeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size();
      const std::size_t length = double_byte ? 2 : 1;
      // Measuring needs only each character's width.
      const std::optional<std::string> character =
          font_ ? FromCp936(bytes.substr(i, length)) : std::nullopt;
      Character(character.value_or("?"), double_byte ? 16 : 8);
      i += length;
    }
  }

  void Character(std::string_view utf8, int width) {
    WrapFor(width);
    if (font_) {
      const DotImage cell = font_->Draw(utf8, width);
      for (int y = 0; y < std::min(cell.height(), kTextHeight); ++y) {
        for (int x = 0; x < std::min(cell.width(), width_ - x_); ++x) {
          if (cell.At(x, y)) line_.Set(x_ + x, y);
        }
      }
    }
    x_ = std::min(x_ + width, width_);
    used_ = true;
  }

  const TextFont* font_;
  const int width_;
  std::uint64_t length_ = 0;
  PrintedPaper result_;
  DotImage line_;
  int x_ = 0;
  int gap_ = 0;
  bool used_ = false;
};

}  // namespace

PrintedPaper PrintOnPaper(std::string_view stream, const TextFont& font, int width,
                          const std::stop_token& stop) {
  return Printer(&font, width).Run(stream, stop);
}

std::uint64_t PaperLength(std::string_view stream, int width, const std::stop_token& stop) {
  Printer measure(nullptr, width);
  static_cast<void>(measure.Run(stream, stop));
  return measure.length();
}

std::optional<std::string> PreviewTooLong(std::uint64_t length, int width) {
  // On 384 dots the limit is 8,000,000 / 384 = 20,833 dots, and exactly that length still fits.
  if (length <= MaxPreviewLength(width)) return std::nullopt;
  return Translated("the receipt would be {1} dots long; a preview {2} dots wide holds at most {3}",
                    std::to_string(length), std::to_string(width),
                    std::to_string(MaxPreviewLength(width)));
}

}  // namespace kestrava
