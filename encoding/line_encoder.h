#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "encoding/codepage.h"
#include "encoding/printer_commands.h"

namespace kestrava {

// Longer lines are cut before they are encoded.
inline constexpr std::size_t kMaxLineBytes = 4096;

// Returns how many bytes of `line` starting at `at` make one character, as the encoder reads it:
// 2 for a code page 936 lead byte followed by a trail byte, 1 for anything else.
constexpr std::size_t CharacterLength(std::string_view line, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
  return at + 1 < line.size() && IsCp936LeadByte(byte(at)) && IsCp936TrailByte(byte(at + 1)) ? 2
                                                                                             : 1;
}

// Returns the longest start of `line` of at most kMaxLineBytes bytes that does not end inside a
// double-byte character, so a cut line never ends in a lone lead byte that could swallow its CR.
[[nodiscard]] constexpr std::string_view CutToLineLimit(std::string_view line) {
  if (line.size() <= kMaxLineBytes) return line;
  std::size_t kept = 0;
  while (kept < kMaxLineBytes) {
    const std::size_t length = CharacterLength(line, kept);
    if (kept + length > kMaxLineBytes) break;
    kept += length;
  }
  return line.substr(0, kept);
}

namespace encoder_tables {

struct PairTrigger {
  unsigned char first;
  unsigned char second;
  const Glyph* glyph;
};

// Which glyph a byte or a pair of bytes selects, looked up by the byte's value.
struct Triggers {
  std::array<const Glyph*, 256> single{};
  std::array<bool, 256> begins_pair{};
  std::array<PairTrigger, 8> pairs{};

  constexpr const Glyph* Pair(unsigned char b0, unsigned char b1) const {
    if (!begins_pair[b0]) return nullptr;
    for (const PairTrigger& pair : pairs) {
      if (pair.first == b0 && pair.second == b1) return pair.glyph;
    }
    return nullptr;
  }
};

constexpr Triggers BuildTriggers() {
  Triggers triggers;
  std::size_t pair_count = 0;
  for (const Glyph& glyph : GlyphTable) {
    for (std::size_t t = 0; t < glyph.trigger_count; ++t) {
      const auto [first, second] = glyph.triggers[t];
      if (second == 0) {
        triggers.single[first] = &glyph;
      } else {
        triggers.begins_pair[first] = true;
        triggers.pairs[pair_count++] = {first, second, &glyph};
      }
    }
  }
  return triggers;
}

inline constexpr Triggers kTriggers = BuildTriggers();

}  // namespace encoder_tables

// Writes one receipt line (code page 936 bytes, up to its first 00) to `port`: glyphs for the
// bytes the tool draws itself, every other byte unchanged in a write of its own, then a single CR.
template <BytePort Port>
void PrintLine(Port& port, std::string_view line) {
  using encoder_tables::kTriggers;
  line = line.substr(0, line.find('\0'));
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());

  std::size_t i = 0;
  while (i < line.size()) {
    const unsigned char b0 = bytes[i];
    // The terminator is no pair's second byte, so a pair never reaches past the line.
    const unsigned char b1 = i + 1 < line.size() ? bytes[i + 1] : 0;
    if (const Glyph* pair = kTriggers.Pair(b0, b1)) {
      SendGlyph(port, *pair);
      i += 2;
    } else if (CharacterLength(line, i) == 2) {
      // A whole double-byte character: its trail byte must not be read as a K, k or lead byte of
      // a glyph pair, or ordinary Chinese words would print as stray glyphs.
      port.Write(bytes + i, 1);
      port.Write(bytes + i + 1, 1);
      i += 2;
    } else if (const Glyph* single = kTriggers.single[b0]) {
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
