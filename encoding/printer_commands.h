#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "encoding/byte_sink.h"

namespace kestrava {

inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kCarriageReturn = 0x0D;

// One bit-image glyph that the tool draws itself instead of letting the printer's font print it.
struct Glyph {
  // What the glyph stands for, as an operator would read it ("1", "km", "元").
  std::string_view name;
  // Each trigger is one byte (second byte 0) or a pair of bytes; km has four spellings.
  std::array<std::array<unsigned char, 2>, 4> triggers;
  std::size_t trigger_count;
  std::size_t column_count;
  // Column bytes, left to right; bit 7 is the top dot. Only the first column_count are used.
  std::array<unsigned char, 12> columns;

  // Returns the column bytes that are sent after the header.
  std::span<const unsigned char> Columns() const { return {columns.data(), column_count}; }
};

inline constexpr std::size_t kGlyphCount = 23;

// The constant table of every glyph, in a fixed order that the encoder's lookups rely on.
extern const std::array<Glyph, kGlyphCount> GlyphTable;

// Indexes into GlyphTable for the glyphs the encoder reaches by name rather than by digit.
enum GlyphIndex : std::size_t {
  kGlyphDigit0 = 0,
  kGlyphKm = 10,
  kGlyphK = 11,
  kGlyphYuan = 12,
  kGlyphColon = 13,
  kGlyphFullStop = 14,
  kGlyphOpenParen = 15,
  kGlyphCloseParen = 16,
  kGlyphMiddleDot = 17,
  kGlyphHyphen = 18,
  kGlyphNian = 19,
  kGlyphYue = 20,
  kGlyphRi = 21,
  kGlyphYen = 22,
};

// Sends the line-spacing command 1B 31 n, with the low eight bits of `n`, as one write of 3 bytes.
void SendLineSpacing(ByteSink& port, std::int32_t n);

// Sends a glyph as its 4-byte bit-image header, then its column bytes in one write.
void SendGlyph(ByteSink& port, const Glyph& glyph);

}  // namespace kestrava
