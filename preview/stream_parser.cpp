#include "preview/stream_parser.h"

#include <optional>

#include "encoding/codepage.h"

namespace kestrava {
namespace {

using Kind = StreamElement::Kind;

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

class Parser {
 public:
  explicit Parser(std::string_view stream) : stream_(stream) {}

  std::vector<StreamElement> Run() {
    while (at_ < stream_.size()) {
      const auto b = Byte(at_);
      if (b == kEsc) {
        Command();
      } else if (b == kCarriageReturn) {
        Single(Kind::kEndOfLine);
      } else if (b == kLineFeed) {
        Single(Kind::kStrayLineFeed);
      } else if (b < 0x20 || b == 0x7F) {
        Single(Kind::kControl);
      } else {
        Character();
      }
    }
    return std::move(elements_);
  }

 private:
  unsigned char Byte(std::size_t i) const { return static_cast<unsigned char>(stream_[i]); }

  StreamElement& Add(Kind kind, std::size_t length) {
    StreamElement element;
    element.kind = kind;
    element.offset = at_;
    element.bytes = stream_.substr(at_, length);
    elements_.push_back(std::move(element));
    at_ += length;
    return elements_.back();
  }

  void Single(Kind kind) { Add(kind, 1); }

  void Command() {
    if (at_ + 1 >= stream_.size()) {
      Add(Kind::kCutShort, 1);
      return;
    }
    const unsigned char command = Byte(at_ + 1);
    if (command == kLineSpacingCommand) {
      if (at_ + 2 >= stream_.size()) {
        Add(Kind::kCutShort, stream_.size() - at_);
        return;
      }
      StreamElement& element = Add(Kind::kLineSpacing, 3);
      element.spacing = static_cast<unsigned char>(element.bytes[2]);
    } else if (command == kBitImageCommand) {
      BitImage();
    } else {
      Add(Kind::kUnknownCommand, 2);
    }
  }

  void BitImage() {
    if (at_ + 3 >= stream_.size()) {
      Add(Kind::kCutShort, stream_.size() - at_);
      return;
    }
    const std::size_t declared = Byte(at_ + 2) + 256u * Byte(at_ + 3);
    const std::size_t available = std::min(declared, stream_.size() - (at_ + 4));
    const bool complete = available == declared;
    StreamElement& element = Add(complete ? Kind::kBitImage : Kind::kCutShort, 4 + available);
    element.declared_columns = declared;
    element.columns = element.bytes.substr(4);
    if (complete) element.glyph = MatchingGlyph(element.columns);
  }

  // Printable bytes and whole double-byte characters, gathered into one text element.
  void Character() {
    const std::size_t length = CharacterLength(at_);
    if (length == 0) {
      Single(Kind::kInvalidText);
      return;
    }
    const std::optional<std::string> utf8 = FromCp936(stream_.substr(at_, length));
    if (!utf8) {
      Add(Kind::kInvalidText, length);
      return;
    }
    if (elements_.empty() || elements_.back().kind != Kind::kText) {
      Add(Kind::kText, 0);
    }
    StreamElement& text = elements_.back();
    text.bytes.append(stream_.substr(at_, length));
    text.text += *utf8;
    at_ += length;
  }

  // Returns 1 for an ASCII character, 2 for a double-byte one, 0 for a byte that starts neither.
  std::size_t CharacterLength(std::size_t i) const {
    const unsigned char b = Byte(i);
    if (b < 0x80) return 1;
    if (IsCp936LeadByte(b) && i + 1 < stream_.size() && IsCp936TrailByte(Byte(i + 1))) return 2;
    // 80 is the euro sign in code page 936.
    return b == 0x80 ? 1 : 0;
  }

  std::string_view stream_;
  std::size_t at_ = 0;
  std::vector<StreamElement> elements_;
};

}  // namespace

bool StreamElement::Expected() const {
  switch (kind) {
    case Kind::kLineSpacing:
    case Kind::kText:
    case Kind::kEndOfLine:
      return true;
    case Kind::kBitImage:
      return glyph != nullptr;
    default:
      return false;
  }
}

std::vector<StreamElement> ParseStream(std::string_view stream) { return Parser(stream).Run(); }

}  // namespace kestrava
