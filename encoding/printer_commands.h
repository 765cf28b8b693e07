#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrava {

// The printer's command bytes: every byte the tool sends that is not text or a glyph column.
inline constexpr unsigned char kEsc = 0x1B;
// ESC 1 n: sets the spacing between printed lines to n dots.
inline constexpr unsigned char kLineSpacingCommand = 0x31;
// ESC K nL nH, then nL + 256 nH column bytes: an 8-dot bit image at the current position.
inline constexpr unsigned char kBitImageCommand = 0x4B;
// Prints the line and feeds the paper; it ends every line the tool sends.
inline constexpr unsigned char kCarriageReturn = 0x0D;
// Never sent by the tool, but a device takes the buffer at it as at a CR.
inline constexpr unsigned char kLineFeed = 0x0A;

// What the encoder writes to: the printer port, or a test's recorder. A plain template parameter
// rather than a virtual interface, so that a write of one text byte costs no indirect call.
template <typename Port>
concept BytePort = requires(Port& port, const unsigned char* bytes, std::size_t count) {
  port.Write(bytes, count);
};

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
  constexpr std::span<const unsigned char> Columns() const {
    return {columns.data(), column_count};
  }
};

namespace glyph_rows {

using Columns = std::array<unsigned char, 12>;
using Triggers = std::array<std::array<unsigned char, 2>, 4>;

constexpr Glyph Single(std::string_view name, unsigned char trigger, Columns columns) {
  return Glyph{name, Triggers{{{trigger, 0}}}, 1, 6, columns};
}

constexpr Glyph Double(std::string_view name, unsigned char lead, unsigned char trail,
                       Columns columns) {
  return Glyph{name, Triggers{{{lead, trail}}}, 1, 6, columns};
}

}  // namespace glyph_rows

inline constexpr std::size_t kGlyphCount = 23;

// The constant table of every glyph. The double-byte triggers are the characters' code page 936
// codes, lead byte first.
inline constexpr std::array<Glyph, kGlyphCount> GlyphTable = {{
    glyph_rows::Single("0", 0x30, {0x7C, 0x8A, 0x92, 0xA2, 0x7C, 0x00}),
    glyph_rows::Single("1", 0x31, {0x00, 0x42, 0xFE, 0x02, 0x00, 0x00}),
    glyph_rows::Single("2", 0x32, {0x42, 0x86, 0x8A, 0x92, 0x62, 0x00}),
    glyph_rows::Single("3", 0x33, {0x84, 0x82, 0xA2, 0xD2, 0x8C, 0x00}),
    glyph_rows::Single("4", 0x34, {0x18, 0x28, 0x48, 0xFE, 0x08, 0x00}),
    glyph_rows::Single("5", 0x35, {0xE4, 0xA2, 0xA2, 0xA2, 0x9C, 0x00}),
    glyph_rows::Single("6", 0x36, {0x7C, 0x92, 0x92, 0x92, 0x4C, 0x00}),
    glyph_rows::Single("7", 0x37, {0x80, 0x80, 0x9E, 0xA0, 0xC0, 0x00}),
    glyph_rows::Single("8", 0x38, {0x6C, 0x92, 0x92, 0x92, 0x6C, 0x00}),
    glyph_rows::Single("9", 0x39, {0x64, 0x92, 0x92, 0x92, 0x7C, 0x00}),
    Glyph{"km",
          glyph_rows::Triggers{{{0x6B, 0x6D}, {0x4B, 0x4D}, {0x4B, 0x6D}, {0x6B, 0x4D}}},
          4,
          12,
          {0xFE, 0x08, 0x14, 0x22, 0x02, 0x00, 0x3E, 0x20, 0x1E, 0x20, 0x1E, 0x00}},
    glyph_rows::Single("K", 0x4B, {0xFE, 0x10, 0x28, 0x44, 0x82, 0x00}),
    glyph_rows::Double("元", 0xD4, 0xAA, {0x22, 0xBE, 0xA0, 0xBE, 0x26, 0x00}),
    glyph_rows::Single(":", 0x3A, {0x00, 0x00, 0x36, 0x36, 0x00, 0x00}),
    glyph_rows::Single(".", 0x2E, {0x00, 0x00, 0x06, 0x06, 0x00, 0x00}),
    glyph_rows::Single("(", 0x28, {0x00, 0x38, 0x44, 0x82, 0x00, 0x00}),
    glyph_rows::Single(")", 0x29, {0x00, 0x82, 0x44, 0x38, 0x00, 0x00}),
    // The comma is the operator's way to type a middle dot; no comma is ever drawn.
    glyph_rows::Single(",", 0x2C, {0x00, 0x00, 0x18, 0x18, 0x00, 0x00}),
    glyph_rows::Single("-", 0x2D, {0x08, 0x08, 0x08, 0x08, 0x08, 0x00}),
    glyph_rows::Double("年", 0xC4, 0xEA, {0x48, 0xB8, 0xA8, 0xFE, 0xA8, 0x00}),
    glyph_rows::Double("月", 0xD4, 0xC2, {0x02, 0xFC, 0xA8, 0xA8, 0xFE, 0x00}),
    glyph_rows::Double("日", 0xC8, 0xD5, {0x00, 0xFE, 0x92, 0x92, 0xFE, 0x00}),
    // The dollar sign is the operator's way to type ¥; no dollar sign is ever drawn.
    glyph_rows::Single("$", 0x24, {0x94, 0x54, 0x3E, 0x54, 0x94, 0x00}),
}};

// Sends the line-spacing command ESC 1 n, with the low eight bits of `n`, as one write of 3 bytes.
template <BytePort Port>
void SendLineSpacing(Port& port, std::int32_t n) {
  const unsigned char command[3] = {kEsc, kLineSpacingCommand,
                                    static_cast<unsigned char>(n & 0xFF)};
  port.Write(command, sizeof command);
}

// Sends a glyph as its 4-byte bit-image header, then its column bytes in one write.
template <BytePort Port>
void SendGlyph(Port& port, const Glyph& glyph) {
  // The column count is a 16-bit count, low byte first; every glyph has fewer than 256 columns.
  const unsigned char header[4] = {kEsc, kBitImageCommand,
                                   static_cast<unsigned char>(glyph.column_count), 0x00};
  port.Write(header, sizeof header);
  port.Write(glyph.columns.data(), glyph.column_count);
}

}  // namespace kestrava
