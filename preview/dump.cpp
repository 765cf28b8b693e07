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

namespace {

// Tells whether the element `next`, which follows `first`, shares its dump line: elements that
// print nothing of their own (a line spacing the next one overrides, bytes that are skipped) and
// the same line end again, so that a stream of millions of them dumps as one line.
bool SharesALine(const StreamElement& first, const StreamElement& next) {
  if (first.kind != next.kind) return false;
  switch (first.kind) {
    case Kind::kLineSpacing:
    case Kind::kEndOfLine:
    case Kind::kStrayLineFeed:
    case Kind::kUnknownCommand:
    case Kind::kControl:
    case Kind::kInvalidText:
      return true;
    default:
      return false;
  }
}

// Returns the dump line of `count` elements in a row, from `first` to `last`.
std::string DumpLine(const StreamElement& first, const StreamElement& last, std::size_t count) {
  const bool image =
      first.kind == Kind::kBitImage || (first.kind == Kind::kCutShort && first.bytes.size() > 4);
  std::string line =
      HexBytes(image ? std::string_view(first.bytes).substr(0, 4) : std::string_view(first.bytes));
  if (image || count > 1) line += " …";
  line += "  ";
  line += count > 1 ? Translated("{1}, {2} in a row", Describe(last), std::to_string(count))
                    : Describe(last);
  line += "\n";
  return line;
}

}  // namespace

std::string DumpStream(std::string_view stream) {
  std::string out;
  std::size_t unexpected = 0;
  StreamReader reader(stream);
  // The first element of the run at hand, and the last two read, which take turns being read
  // into, so that a run of millions of elements copies none of them.
  StreamElement first;
  StreamElement read[2];
  std::size_t into = 0;
  const StreamElement* last = &first;
  std::size_t run = 0;
  while (reader.Next(read[into])) {
    StreamElement& next = read[into];
    if (!next.Expected()) ++unexpected;
    if (run > 0 && SharesALine(first, next)) {
      last = &next;
      into ^= 1;
      ++run;
      continue;
    }
    if (run > 0) out += DumpLine(first, run > 1 ? *last : first, run);
    std::swap(first, next);
    run = 1;
  }
  if (run > 0) out += DumpLine(first, run > 1 ? *last : first, run);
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
