#include "preview/dump.h"

#include <cstdio>
#include <utility>

#include "i18n/translation.h"

namespace kestrava {
namespace {

using Kind = StreamElement::Kind;

std::string HexBytes(std::string_view bytes) {
  std::string out;
  char hex[4];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, out.empty() ? "%02X" : " %02X", b);
    out += hex;
  }
  return out;
}

std::string GlyphDescription(const Glyph& glyph) {
  if (glyph.name == "$") return Translated("glyph $ (drawn as ¥)");
  if (glyph.name == ",") return Translated("glyph , (drawn as a middle dot)");
  return Translated("glyph {1}", glyph.name);
}

}  // namespace

std::string Describe(const StreamElement& element) {
  switch (element.kind) {
    case Kind::kLineSpacing:
      return Translated("line spacing {1} dots", std::to_string(element.spacing));
    case Kind::kBitImage:
      if (element.glyph) return GlyphDescription(*element.glyph);
      return Translated("bit image of {1} columns that matches no glyph (unexpected)",
                        std::to_string(element.columns.size()));
    case Kind::kText:
      return Translated("text {1}", element.text);
    case Kind::kEndOfLine:
      return Translated("end of line");
    case Kind::kStrayLineFeed:
      return Translated("line feed (unexpected: the line is printed as at a CR)");
    case Kind::kUnknownCommand:
      return Translated("unknown command ESC {1} (unexpected, skipped)",
                        HexBytes(element.bytes.substr(1)));
    case Kind::kControl:
      return Translated("control byte (unexpected, skipped)");
    case Kind::kInvalidText:
      return Translated("no character of code page 936 (unexpected, printed as ?)");
    case Kind::kCutShort:
      if (element.bytes.size() >= 4 &&
          static_cast<unsigned char>(element.bytes[1]) == kBitImageCommand) {
        return Translated(
            "bit image cut short by the end of the stream: {1} of {2} columns (unexpected)",
            std::to_string(element.columns.size()), std::to_string(element.declared_columns));
      }
      return Translated("command cut short by the end of the stream (unexpected, skipped)");
  }
  return "?";
}

std::string DumpStream(const std::vector<StreamElement>& elements) {
  std::string out;
  std::size_t unexpected = 0;
  for (const StreamElement& element : elements) {
    const bool image = element.kind == Kind::kBitImage ||
                       (element.kind == Kind::kCutShort && element.bytes.size() > 4);
    std::string hex = HexBytes(image ? std::string_view(element.bytes).substr(0, 4)
                                     : std::string_view(element.bytes));
    if (image) hex += " …";
    out += hex + "  " + Describe(element) + "\n";
    if (!element.Expected()) ++unexpected;
  }
  out += unexpected == 0   ? Translated("no unexpected element")
         : unexpected == 1 ? Translated("1 unexpected element")
                           : Translated("{1} unexpected elements", std::to_string(unexpected));
  out += "\n";
  return out;
}

std::vector<std::string> ReadBackLines(const std::vector<StreamElement>& elements) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  for (const StreamElement& element : elements) {
    switch (element.kind) {
      case Kind::kText:
        line += element.text;
        pending = true;
        break;
      case Kind::kBitImage:
        line += element.glyph ? std::string(element.glyph->name) : "?";
        pending = true;
        break;
      case Kind::kEndOfLine:
      case Kind::kStrayLineFeed:
        lines.push_back(std::exchange(line, {}));
        pending = false;
        break;
      default:
        break;
    }
  }
  if (pending) lines.push_back(line);
  return lines;
}

}  // namespace kestrava
