#include "encoding/line_encoder.h"

#include <algorithm>
#include <array>

#include "encoding/codepage.h"
#include "encoding/printer_commands.h"

namespace kestrava {
namespace {

struct PairTrigger {
  unsigned char first;
  unsigned char second;
  const Glyph* glyph;
};

struct Triggers {
  std::array<const Glyph*, 256> single{};
  std::array<PairTrigger, 8> pairs{};
};

Triggers BuildTriggers() {
  Triggers triggers;
  std::size_t pair_count = 0;
  for (const Glyph& glyph : GlyphTable) {
    for (std::size_t t = 0; t < glyph.trigger_count; ++t) {
      const auto [first, second] = glyph.triggers[t];
      if (second == 0) {
        triggers.single[first] = &glyph;
      } else {
        triggers.pairs.at(pair_count++) = {first, second, &glyph};
      }
    }
  }
  return triggers;
}

const Triggers& TriggerLookup() {
  static const Triggers triggers = BuildTriggers();
  return triggers;
}

const Glyph* PairGlyph(const Triggers& triggers, unsigned char b0, unsigned char b1) {
  for (const PairTrigger& pair : triggers.pairs) {
    if (pair.first == b0 && pair.second == b1) return pair.glyph;
  }
  return nullptr;
}

}  // namespace

void PrintLine(ByteSink& port, std::string_view line) {
  const Triggers& triggers = TriggerLookup();
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t end = std::min(line.find('\0'), line.size());

  std::size_t i = 0;
  while (i < end) {
    const unsigned char b0 = bytes[i];
    // The terminator is no pair's second byte, so a pair never reaches past the line.
    const unsigned char b1 = i + 1 < end ? bytes[i + 1] : 0;
    if (const Glyph* glyph = PairGlyph(triggers, b0, b1)) {
      SendGlyph(port, *glyph);
      i += 2;
    } else if (IsCp936LeadByte(b0) && IsCp936TrailByte(b1)) {
      // A whole double-byte character: its trail byte must not be read as a K, k or lead byte of
      // a glyph pair, or ordinary Chinese words would print as stray glyphs.
      port.Write(bytes + i, 1);
      port.Write(bytes + i + 1, 1);
      i += 2;
    } else if (const Glyph* single = triggers.single[b0]) {
      SendGlyph(port, *single);
      ++i;
    } else {
      port.Write(bytes + i, 1);
      ++i;
    }
  }
  port.Write(&kCarriageReturn, 1);
}

}  // namespace kestrava
