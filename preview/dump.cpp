#include "preview/dump.h"

#include <array>
#include <cstdio>
#include <utility>

#include "i18n/translation.h"

namespace kestrava {
namespace {

using Kind = StreamElement::Kind;

std::string HexBytes(std::string_view bytes) {
  std::string out;
  char hex[4];
  for (const char byte : bytes) {
    std::snprintf(hex, sizeof hex, out.empty() ? "%02X" : " %02X",
                  static_cast<unsigned char>(byte));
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

// Tells whether `next` may be counted as `first` again on one dump line: the same bytes, or
// elements that print nothing of their own (a line spacing the next one overrides, bytes that are
// skipped) and the same line end again, so that a stream of millions of them dumps as one line.
bool Alike(const StreamElement& first, const StreamElement& next) {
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
      return first.bytes == next.bytes;
  }
}

// Returns an element's bytes as a dump line shows them: a bit image's header alone.
std::string ShownBytes(const StreamElement& element) {
  const bool image = element.kind == Kind::kBitImage ||
                     (element.kind == Kind::kCutShort && element.bytes.size() > 4);
  return HexBytes(image ? std::string_view(element.bytes).substr(0, 4)
                        : std::string_view(element.bytes));
}

// Swaps two elements member by member: a string's swap trades its room, where a swap of the whole
// element would move each string three times.
void Swap(StreamElement& a, StreamElement& b) {
  std::swap(a.kind, b.kind);
  std::swap(a.offset, b.offset);
  a.bytes.swap(b.bytes);
  std::swap(a.spacing, b.spacing);
  a.columns.swap(b.columns);
  std::swap(a.declared_columns, b.declared_columns);
  std::swap(a.glyph, b.glyph);
  a.text.swap(b.text);
}

// The longest pattern of elements whose repeats share a dump line.
constexpr std::size_t kLongestPattern = 8;

// How much of a dump is gathered before it is handed on.
constexpr std::size_t kDumpPiece = std::size_t{64} * 1024;

// The elements read and not yet dumped, a few patterns' worth at most, in a ring whose slots keep
// their room from one element to the next: an element is swapped in and out, never copied.
class Waiting {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  StreamElement& operator[](std::size_t i) { return slots_[(head_ + i) % kSlots]; }
  const StreamElement& operator[](std::size_t i) const { return slots_[(head_ + i) % kSlots]; }
  StreamElement& front() { return (*this)[0]; }

  // Puts `element` last, and leaves it the room of the slot it took.
  void PushBack(StreamElement& element) {
    Swap(slots_[(head_ + size_) % kSlots], element);
    ++size_;
  }

  // Puts `element` first, and leaves it the room of the slot it took.
  void PushFront(StreamElement& element) {
    head_ = (head_ + kSlots - 1) % kSlots;
    Swap(slots_[head_], element);
    ++size_;
  }

  void PopFront() {
    head_ = (head_ + 1) % kSlots;
    --size_;
  }

 private:
  // Two patterns to compare, and what an unfinished repeat gives back.
  static constexpr std::size_t kSlots = 4 * kLongestPattern;
  std::array<StreamElement, kSlots> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// Makes a dump line by line, holding only the elements it has not yet decided on: those of a
// pattern that repeats are counted, never kept, so that a dump costs little memory whatever the
// stream, and is handed on in pieces.
class Dumper {
 public:
  explicit Dumper(const std::function<bool(std::string_view)>& write) : write_(write) {}

  // Takes the next element; `element` is left with room for the one after.
  void Add(StreamElement& element) {
    if (!element.Expected()) ++unexpected_;
    // The common case of a long run, taken without moving anything.
    if (period_ > 0 && Alike(pattern_[matched_], element)) return Repeat(element);
    waiting_.PushBack(element);
    Decide(false);
  }

  bool failed() const { return failed_; }

  // Ends the dump with its count of unexpected elements; false when handing it on failed.
  bool Finish() {
    Decide(true);
    Put(unexpected_ == 0   ? Translated("no unexpected element")
        : unexpected_ == 1 ? Translated("1 unexpected element")
                           : Translated("{1} unexpected elements", std::to_string(unexpected_)));
    Put("\n");
    return Flush();
  }

 private:
  void Repeat(StreamElement& element) {
    Swap(repeat_[matched_], element);
    if (++matched_ < period_) return;
    std::swap(last_, repeat_);
    matched_ = 0;
    ++repeats_;
  }

  // Dumps what waits as far as it can be told: a run of a pattern that repeats, or an element of
  // its own once no pattern can start with it.
  void Decide(bool at_end) {
    for (;;) {
      if (period_ > 0) {
        if (!ContinueRun(at_end)) return;
        continue;
      }
      // A pattern is looked for once there are elements enough to tell the longest.
      if (waiting_.empty() || (!at_end && waiting_.size() < 2 * kLongestPattern)) return;
      if (const std::size_t period = PeriodAtTheFront(); period > 0) {
        StartRun(period);
        continue;
      }
      Line(waiting_.front());
      waiting_.PopFront();
    }
  }

  // Counts what waits into the run while it repeats; false when the run goes on past them, true
  // once it ended.
  bool ContinueRun(bool at_end) {
    while (!waiting_.empty() && Alike(pattern_[matched_], waiting_.front())) {
      Repeat(waiting_.front());
      waiting_.PopFront();
    }
    if (waiting_.empty() && !at_end) return false;
    EndRun();
    return true;
  }

  // Returns the shortest period of a pattern that the elements waiting start with and repeat at
  // once; 0 when none does.
  std::size_t PeriodAtTheFront() const {
    for (std::size_t period = 1; period <= kLongestPattern && 2 * period <= waiting_.size();
         ++period) {
      if (Repeats(period)) return period;
    }
    return 0;
  }

  // Tells whether the first `period` elements waiting repeat at once.
  bool Repeats(std::size_t period) const {
    for (std::size_t i = 0; i < period; ++i) {
      if (!Alike(waiting_[i], waiting_[i + period])) return false;
    }
    return true;
  }

  void StartRun(std::size_t period) {
    period_ = period;
    pattern_.resize(period);
    last_.resize(period);
    repeat_.resize(period);
    for (std::size_t i = 0; i < period; ++i) {
      Swap(pattern_[i], waiting_[i]);
      Swap(last_[i], waiting_[period + i]);
    }
    for (std::size_t i = 0; i < 2 * period; ++i) waiting_.PopFront();
    matched_ = 0;
    repeats_ = 2;
  }

  // Writes the run's line; the elements of a repeat it did not finish wait again.
  void EndRun() {
    if (period_ == 1) {
      Put(DumpLine(pattern_[0], last_[0], repeats_));
    } else {
      // Appended piece by piece: GCC 12 warns falsely of overlapping copies in a sum of strings.
      std::string line;
      std::string meaning;
      for (std::size_t i = 0; i < period_; ++i) {
        if (i > 0) line += ' ';
        line += ShownBytes(pattern_[i]);
        meaning =
            i == 0 ? Describe(last_[i]) : Translated("{1}, then {2}", meaning, Describe(last_[i]));
      }
      line += " …  ";
      line += Translated("{1} times: {2}", std::to_string(repeats_), meaning);
      line += '\n';
      Put(line);
    }
    for (std::size_t i = matched_; i-- > 0;) waiting_.PushFront(repeat_[i]);
    period_ = 0;
  }

  void Line(const StreamElement& element) { Put(DumpLine(element, element, 1)); }

  void Put(std::string_view text) {
    piece_ += text;
    if (piece_.size() >= kDumpPiece) static_cast<void>(Flush());
  }

  bool Flush() {
    if (!failed_ && !piece_.empty()) failed_ = !write_(piece_);
    piece_.clear();
    return !failed_;
  }

  const std::function<bool(std::string_view)>& write_;
  Waiting waiting_;  // read, and neither dumped nor counted in a run yet
  // The run at hand: its pattern as it came first, the last whole repeat, and the one coming.
  std::size_t period_ = 0;
  std::vector<StreamElement> pattern_;
  std::vector<StreamElement> last_;
  std::vector<StreamElement> repeat_;
  std::size_t matched_ = 0;  // of the repeat coming
  std::size_t repeats_ = 0;  // whole ones
  std::size_t unexpected_ = 0;
  std::string piece_;
  bool failed_ = false;
};

}  // namespace

bool WriteDump(std::string_view stream, const std::function<bool(std::string_view)>& write,
               const std::stop_token& stop) {
  Dumper dump(write);
  StreamReader reader(stream);
  for (StreamElement element; reader.Next(element);) {
    if (stop.stop_requested() || dump.failed()) return false;
    dump.Add(element);
  }
  return dump.Finish();
}

std::string DumpStream(std::string_view stream) {
  std::string out;
  static_cast<void>(WriteDump(stream, [&out](std::string_view piece) {
    out += piece;
    return true;
  }));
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
