#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/printer_commands.h"

namespace kestrava {

// The most of a stream the preview reads: far more than any receipt whose picture fits, and a
// bound on what a stream of anything else can cost.
inline constexpr std::size_t kMaxPreviewStreamBytes = std::size_t{8} * 1024 * 1024;

// The most bytes one text element holds, as many as the longest line this tool sends: longer
// text is read as several elements one after another, so that reading any element takes a
// moment, and a drawing can stop between them.
inline constexpr std::size_t kLongestTextElement = 4096;

// One element of a printer byte stream, as the receipt printer reads it.
struct StreamElement {
  enum class Kind {
    kLineSpacing,     // 1B 31 n
    kBitImage,        // 1B 4B nL nH, then nL + 256 nH column bytes
    kText,            // printable bytes: ASCII and whole code page 936 characters
    kEndOfLine,       // 0D
    kStrayLineFeed,   // 0A: never sent by this tool
    kUnknownCommand,  // 1B and a byte that starts no command this printer model knows
    kControl,         // any other control byte: never sent by this tool
    kInvalidText,     // a byte that is no character of code page 936
    kCutShort,        // a command that the end of the stream cut short
  };

  Kind kind = Kind::kControl;
  std::size_t offset = 0;  // where the element starts in the stream
  std::string bytes;       // all of its bytes, command and data
  int spacing = 0;         // kLineSpacing: n
  std::string columns;     // kBitImage and a cut-short bit image: the column bytes that came
  std::size_t declared_columns = 0;  // kBitImage and a cut-short bit image: what the header said
  const Glyph* glyph = nullptr;      // kBitImage: the table's glyph with exactly these columns
  std::string text;                  // kText: the characters, in UTF-8

  // Tells whether a stream that this tool wrote can hold the element.
  bool Expected() const;
};

// Reads a printer byte stream one element at a time, holding only the element at hand, so that
// a stream of millions of elements costs no more memory than its bytes. Never fails: what the
// printer model does not know becomes an element of its own, flagged as unexpected.
class StreamReader {
 public:
  // `stream` is read in place and must outlive the reader.
  explicit StreamReader(std::string_view stream) : stream_(stream) {}

  // Reads the next element into `element`, whose strings keep their room from one element to the
  // next; false at the end of the stream.
  bool Next(StreamElement& element);

 private:
  unsigned char Byte(std::size_t i) const { return static_cast<unsigned char>(stream_[i]); }
  void Take(StreamElement& element, StreamElement::Kind kind, std::size_t length);
  void Command(StreamElement& element);
  void BitImage(StreamElement& element);
  void Text(StreamElement& element);
  std::size_t CharacterLength(std::size_t i) const;

  std::string_view stream_;
  std::size_t at_ = 0;
};

// Splits a whole printer byte stream into its elements at once, for a stream known to be short.
[[nodiscard]] std::vector<StreamElement> ParseStream(std::string_view stream);

}  // namespace kestrava
