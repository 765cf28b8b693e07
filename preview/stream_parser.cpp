/*
 * Cuts a printer byte stream into elements, from first byte to last and without gaps. Next looks
 * at the byte under the cursor at_ and picks the method that reads a command, a text or a single
 * control byte; that method fills the caller's element and moves the cursor past it. Bytes that
 * fit nothing become elements of their own, which Expected then tells apart from the usual ones.
 */
#include "preview/stream_parser.h"

#include <optional>

#include "encoding/codepage.h"

namespace kestrava {
namespace {

using Kind = StreamElement::Kind;

// Compares length and bytes exactly; the pointer returned leads into the glyph table itself.
const Glyph* MatchingGlyph(std::string_view columns) {
  for (const Glyph& glyph : GlyphTable) {
    const auto glyph_columns = glyph.Columns();
    if (std::string_view(reinterpret_cast<const char*>(glyph_columns.data()),
                         glyph_columns.size()) == columns) {
      return &glyph;
    }
  }
  return nullptr;
}

}  // namespace

// Each call that returns true takes at least one byte, so a caller's loop ends. ESC, CR and LF
// must be tested before the range of control bytes that holds them.
bool StreamReader::Next(StreamElement& element) {
  if (at_ >= stream_.size()) return false;
  element.spacing = 0;
  element.columns.clear();
  element.declared_columns = 0;
  element.glyph = nullptr;
  element.text.clear();
  const unsigned char b = Byte(at_);
  if (b == kEsc) {
    Command(element);
  } else if (b == kCarriageReturn) {
    Take(element, Kind::kEndOfLine, 1);
  } else if (b == kLineFeed) {
    Take(element, Kind::kStrayLineFeed, 1);
  } else if (b < 0x20 || b == 0x7F) {
    Take(element, Kind::kControl, 1);
  } else {
    Text(element);
  }
  return true;
}

// The length must not reach past the end of the stream, as nothing here checks it.
void StreamReader::Take(StreamElement& element, Kind kind, std::size_t length) {
  element.kind = kind;
  element.offset = at_;
  // Appended rather than assigned: GCC 12 warns falsely of overlapping copies in an assignment.
  element.bytes.clear();
  element.bytes.append(stream_.data() + at_, length);
  at_ += length;
}

void StreamReader::Command(StreamElement& element) {
  if (at_ + 1 >= stream_.size()) {
    Take(element, Kind::kCutShort, 1);
    return;
  }
  const unsigned char command = Byte(at_ + 1);
  if (command == kLineSpacingCommand) {
    if (at_ + 2 >= stream_.size()) {
      Take(element, Kind::kCutShort, stream_.size() - at_);
      return;
    }
    Take(element, Kind::kLineSpacing, 3);
    // Unsigned, so a spacing of 200 does not become -56.
    element.spacing = static_cast<unsigned char>(element.bytes[2]);
  } else if (command == kBitImageCommand) {
    BitImage(element);
  } else {
    Take(element, Kind::kUnknownCommand, 2);
  }
}

void StreamReader::BitImage(StreamElement& element) {
  if (at_ + 3 >= stream_.size()) {
    Take(element, Kind::kCutShort, stream_.size() - at_);
    return;
  }
  const std::size_t declared = Byte(at_ + 2) + 256u * Byte(at_ + 3);
  // The four header bytes are known to be there, so the subtraction cannot wrap. With 24 columns
  // declared and 10 left, the element takes 14 bytes and is marked cut short.
  const std::size_t available = std::min(declared, stream_.size() - (at_ + 4));
  const bool complete = available == declared;
  Take(element, complete ? Kind::kBitImage : Kind::kCutShort, 4 + available);
  element.declared_columns = declared;
  element.columns.clear();
  element.columns.append(element.bytes, 4);
  if (complete) element.glyph = MatchingGlyph(element.columns);
}

// Printable bytes and whole double-byte characters, gathered into one text element.
void StreamReader::Text(StreamElement& element) {
  const std::size_t start = at_;
  while (at_ < stream_.size()) {
    const unsigned char b = Byte(at_);
    if (b == kEsc || b < 0x20 || b == 0x7F) break;
    const std::size_t length = CharacterLength(at_);
    // A two-byte character that would bring the element to 4097 bytes is left whole for the next
    // one.
    if (length == 0 || at_ - start + length > kLongestTextElement) break;
    const std::optional<std::string> utf8 = FromCp936(stream_.substr(at_, length));
    if (!utf8) break;
    element.text += *utf8;
    at_ += length;
  }
  // Characters gathered before a bad one are returned first; the next call meets the bad one at
  // its start.
  if (at_ > start) {
    element.kind = Kind::kText;
    element.offset = start;
    element.bytes.clear();
    element.bytes.append(stream_.data() + start, at_ - start);
    return;
  }
  // Not even one character: a lone byte, or two that make no character of the code page.
  element.text.clear();
  const std::size_t length = CharacterLength(at_);
  // A well-formed pair without a character is taken as two bytes, so its second byte is not read
  // as text.
  Take(element, Kind::kInvalidText, length == 0 ? 1 : length);
}

// Returns 1 for an ASCII character, 2 for a double-byte one, 0 for a byte that starts neither.
std::size_t StreamReader::CharacterLength(std::size_t i) const {
  const unsigned char b = Byte(i);
  if (b < 0x80) return 1;
  if (IsCp936LeadByte(b) && i + 1 < stream_.size() && IsCp936TrailByte(Byte(i + 1))) return 2;
  // 80 is the euro sign in code page 936.
  return b == 0x80 ? 1 : 0;
}

bool StreamElement::Expected() const {
  switch (kind) {
    case Kind::kLineSpacing:
    case Kind::kText:
    case Kind::kEndOfLine:
      return true;
    case Kind::kBitImage:
      // A bit image counts as expected only when its columns are exactly those of a glyph in the
      // table.
      return glyph != nullptr;
    default:
      return false;
  }
}

std::vector<StreamElement> ParseStream(std::string_view stream) {
  std::vector<StreamElement> elements;
  StreamReader reader(stream);
  // Copies each element, as the reader fills the same one again.
  for (StreamElement element; reader.Next(element);) elements.push_back(element);
  return elements;
}

}  // namespace kestrava
