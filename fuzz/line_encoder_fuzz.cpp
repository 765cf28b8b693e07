// Properties of the line encoder for any line: exactly one CR ends it, and reading the output back
// with the glyph table gives the input again, byte for byte, up to the spelling of km.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/line_encoder.h"
#include "encoding/printer_commands.h"
#include "fuzz_check.h"

namespace {

struct Sink final {
  void Write(const unsigned char* data, std::size_t count) {
    FUZZ_REQUIRE(count == 1 || count == 4 || count == 6 || count == 12);
    bytes.append(reinterpret_cast<const char*>(data), count);
  }
  std::string bytes;
};

bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

const kestrava::Glyph* GlyphWithColumns(std::string_view columns) {
  for (const kestrava::Glyph& glyph : kestrava::GlyphTable) {
    if (std::string_view(reinterpret_cast<const char*>(glyph.columns.data()), glyph.column_count) ==
        columns) {
      return &glyph;
    }
  }
  return nullptr;
}

// Returns how many input bytes one of the glyph's triggers takes at the start of `rest`, or 0.
std::size_t TriggerAt(const kestrava::Glyph& glyph, std::string_view rest) {
  for (std::size_t t = 0; t < glyph.trigger_count; ++t) {
    const auto [first, second] = glyph.triggers[t];
    const std::size_t length = second == 0 ? 1 : 2;
    if (rest.size() >= length && static_cast<unsigned char>(rest[0]) == first &&
        (length == 1 || static_cast<unsigned char>(rest[1]) == second)) {
      return length;
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view line = input.substr(0, input.find('\0'));
  Sink sink;
  kestrava::PrintLine(sink, input);
  const std::string& out = sink.bytes;

  FUZZ_REQUIRE(!out.empty() && out.back() == '\r');
  FUZZ_REQUIRE(std::count(out.begin(), out.end(), '\r') ==
               std::count(line.begin(), line.end(), '\r') + 1);

  // With no ESC or CR in the line, every ESC in the output starts a glyph, so it reads back.
  if (line.find_first_of("\x1B\r") != std::string_view::npos) return 0;
  std::size_t in = 0;
  std::size_t at = 0;
  while (at + 1 < out.size()) {
    if (out[at] == '\x1B') {
      FUZZ_REQUIRE(at + 4 <= out.size() && out[at + 1] == 'K' && out[at + 3] == '\0');
      const std::size_t columns = static_cast<unsigned char>(out[at + 2]);
      const kestrava::Glyph* glyph =
          GlyphWithColumns(std::string_view(out).substr(at + 4, columns));
      FUZZ_REQUIRE(glyph != nullptr);
      const std::size_t taken = TriggerAt(*glyph, line.substr(in));
      FUZZ_REQUIRE(taken > 0);
      in += taken;
      at += 4 + columns;
      continue;
    }
    FUZZ_REQUIRE(in < line.size() && out[at] == line[in]);
    // A whole double-byte character goes out whole: its trail byte is never read as a trigger.
    const bool pair = IsLead(static_cast<unsigned char>(line[in])) && in + 1 < line.size() &&
                      IsTrail(static_cast<unsigned char>(line[in + 1]));
    if (pair) {
      FUZZ_REQUIRE(at + 1 < out.size() && out[at + 1] == line[in + 1]);
      in += 2;
      at += 2;
    } else {
      in += 1;
      at += 1;
    }
  }
  FUZZ_REQUIRE(in == line.size());
  return 0;
}
