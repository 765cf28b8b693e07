// The preview's printer model on any stream: it never crashes, its elements hold every byte in
// order, and the dump and the paper come out for all of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "preview/dump.h"
#include "preview/paper.h"
#include "preview/stream_parser.h"

namespace {

class BlockFont final : public kestrava::TextFont {
 public:
  kestrava::DotImage Draw(std::string_view, int width) const override {
    kestrava::DotImage cell(width, kestrava::kTextHeight);
    cell.Set(0, 0);
    cell.Set(width - 1, kestrava::kTextHeight - 1);
    return cell;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the paper width, down to the narrowest the model allows.
  const int width = 16 + data[0] * 2;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<kestrava::StreamElement> elements = kestrava::ParseStream(stream);
  std::string joined;
  for (const kestrava::StreamElement& element : elements) {
    FUZZ_REQUIRE(!element.bytes.empty());
    FUZZ_REQUIRE(element.offset == joined.size());
    joined += element.bytes;
  }
  FUZZ_REQUIRE(joined == stream);
  FUZZ_REQUIRE(!kestrava::DumpStream(stream).empty());
  kestrava::ReadBackLines(elements);
  const kestrava::PrintedPaper printed = kestrava::PrintOnPaper(stream, BlockFont(), width);
  FUZZ_REQUIRE(printed.paper.width() == width);
  for (int line : printed.line_widths) FUZZ_REQUIRE(line >= 0 && line <= width);
  return 0;
}
