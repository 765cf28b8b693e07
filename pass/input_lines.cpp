/*
 * Turns a stream of bytes into numbered lines in code page 936, checking UTF-8 on the way. Next
 * hands out lines from the current chunk and calls ReadChunk when it runs out; that reads a block,
 * cuts it at its last line break, converts the whole lines and keeps the rest for the next block.
 * CheckAhead comes before the first Next: it either reads a seekable stream through and rewinds
 * it, or leaves the first chunk ready. An encoding fault is stored in error_ and reported once the
 * lines before it are handed out.
 */
#include "pass/input_lines.h"

#include <algorithm>
#include <cerrno>
#include <iomanip>
#include <istream>
#include <sstream>

#include "encoding/line_encoder.h"
#include "encoding/utf8.h"
#include "i18n/translation.h"
#include "pass/input_file.h"
#include "print/text_lines.h"

namespace kestrava {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True for no bytes too, so a lead byte alone at a block's end counts as cut short.
bool AllContinuationBytes(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return IsUtf8Continuation(static_cast<unsigned char>(c)); });
}

// Pads to four digits: 0x41 gives U+0041, while 0x1F600 keeps its five.
std::string CodePoint(char32_t c) {
  std::ostringstream text;
  text << "U+" << std::uppercase << std::hex << std::setw(4) << std::setfill('0')
       << static_cast<unsigned long>(c);
  return text.str();
}

}  // namespace

std::optional<Utf8Check::Fault> Utf8Check::Feed(std::string_view block, bool last) {
  const auto fault_at = [&](std::size_t offset) {
    const std::size_t break_before = block.substr(0, offset).rfind('\n');
    const auto lines = static_cast<std::size_t>(
        std::count(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    // In "ab\nxy" followed by a bad byte, the offset is 5 and the break is at 2, so the fault is
    // byte 3 of its line. Without a break, the line's bytes from earlier blocks count as well.
    const std::size_t byte =
        break_before == std::string_view::npos ? line_bytes_ + offset + 1 : offset - break_before;
    return Fault{offset, line_ + lines, byte};
  };

  std::size_t at = 0;
  if (!carry_.empty()) {
    // The character that the previous block cut short: it is to blame, where it began.
    const Fault carried{0, line_, line_bytes_ - carry_.size() + 1};
    // Only the bytes the carried character still lacks are taken from this block. A very short
    // block may not finish it, and then the carry grows and waits again.
    const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(carry_[0]));
    const std::string_view more = block.substr(0, length - carry_.size());
    if (carry_.size() + more.size() < length && !last) {
      if (!AllContinuationBytes(more)) return carried;
      carry_.append(more);
      line_bytes_ += more.size();
      return std::nullopt;
    }
    if (DecodeUtf8(carry_ + std::string(more), 0).length == 0) return carried;
    carry_.clear();
    // line_bytes_ stays as it is here, because the count at the end covers the whole block, these
    // bytes included.
    at = more.size();
  }

  if (const std::optional<std::size_t> bad = FindInvalidUtf8(block.substr(at))) {
    // A character that only begins at the block's end is finished by the next block.
    const std::string_view tail = block.substr(at + *bad);
    // For example, a tail of E2 82 has two bytes of a three-byte character and may still become
    // valid; with `last` set it is a fault.
    const bool cut_short = Utf8SequenceLength(static_cast<unsigned char>(tail[0])) > tail.size() &&
                           AllContinuationBytes(tail.substr(1));
    if (last || !cut_short) return fault_at(at + *bad);
    carry_ = tail;
  }

  const std::size_t last_break = block.rfind('\n');
  line_ += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
  // The carried bytes are counted in the line too, which is why a carried fault subtracts their
  // number: 10 bytes with 2 carried put the fault at byte 9.
  line_bytes_ = last_break == std::string_view::npos ? line_bytes_ + block.size()
                                                     : block.size() - last_break - 1;
  return std::nullopt;
}

InputLines::InputLines(std::istream& in, std::string name, bool gbk, Warn warn)
    : in_(in), name_(std::move(name)), gbk_(gbk), warn_(std::move(warn)) {}

InputError InputLines::NotUtf8(const Utf8Check::Fault& fault) const {
  return InputError{Translated("line {1} is not valid UTF-8 (byte {2}); if the text is GBK, use "
                               "--encoding gbk",
                               std::to_string(fault.line), std::to_string(fault.byte)),
                    fault.line};
}

Result<void, InputError> InputLines::CheckAhead() {
  if (gbk_) return {};
  const std::streampos start = in_.tellg();
  if (start == std::streampos(-1)) {
    // A pipe can be read only once: what comes after its first block is checked as it comes.
    if (Result<void, InputError> read = ReadChunk(); !read) return read;
    // A fault anywhere in the first block fails here, before any of its good lines are handed out.
    if (error_) return Unexpected{*error_};
    return {};
  }
  Utf8Check check;
  std::string block(kBlockSize, '\0');
  for (bool first = true;; first = false) {
    errno = 0;
    in_.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in_.bad()) return Unexpected{InputError{CannotRead(name_)}};
    // The last read usually comes up short and sets the fail state as well as the end, so gcount,
    // not the state, tells how much arrived.
    std::string_view view(block.data(), static_cast<std::size_t>(in_.gcount()));
    if (first && view.starts_with(kByteOrderMark)) view.remove_prefix(kByteOrderMark.size());
    if (const std::optional<Utf8Check::Fault> fault = check.Feed(view, in_.eof())) {
      return Unexpected{NotUtf8(*fault)};
    }
    if (in_.eof()) break;
  }
  // The fail state must go first, or seekg would do nothing. Reading then starts again at the same
  // place, with at_start_ still set so that the byte order mark is dropped again.
  in_.clear();
  in_.seekg(start);
  if (!in_) return Unexpected{InputError{CannotRead(name_)}};
  checked_all_ = true;
  return {};
}

void InputLines::AddToUnfinished(std::string_view bytes) {
  // After a cut nothing more may be added, or later bytes would follow a gap. The size never
  // passes kKeptLineBytes, so the subtraction below cannot wrap.
  if (unfinished_cut_) return;
  const std::size_t room = kKeptLineBytes - unfinished_.size();
  if (bytes.size() <= room) {
    unfinished_.append(bytes);
    return;
  }
  // Whole characters only, so that what is kept still converts.
  const std::size_t keep = gbk_ ? room : CharacterStart(bytes, room);
  unfinished_.append(bytes.substr(0, keep));
  unfinished_cut_ = true;
}

void InputLines::Convert(std::string_view utf8) {
  if (gbk_) {
    lines_.append(utf8);
    return;
  }
  unmappable_.clear();
  AppendCp936(utf8, lines_, unmappable_);
  std::size_t line = 0;
  std::size_t counted_to = 0;
  // Counts only the line breaks since the previous character, which relies on the offsets coming
  // in ascending order. The line numbers start at 0 within the chunk.
  for (const Unmappable& character : unmappable_) {
    line += static_cast<std::size_t>(
        std::count(utf8.begin() + static_cast<std::ptrdiff_t>(counted_to),
                   utf8.begin() + static_cast<std::ptrdiff_t>(character.offset), '\n'));
    counted_to = character.offset;
    question_marks_.emplace_back(line, character.code_point);
  }
}

// May leave lines_ empty without being at the end, when a block holds no line break; Next then
// calls it again.
Result<void, InputError> InputLines::ReadChunk() {
  lines_.clear();
  at_ = 0;
  chunk_line_ = 0;
  question_marks_.clear();
  next_question_mark_ = 0;

  Result<bool, InputError> read = ReadBlock();
  if (!read) return Unexpected{std::move(read.error())};
  bool end = *read;
  const std::string_view data = PrintablePart(end);
  // What of the block completes lines now, and the start of a line that the next block ends.
  std::string_view whole = data;
  std::string_view rest;
  // From "a\nb\nc" the whole lines are "a\nb\n" and the rest is "c". At the end of input
  // everything is whole, so a last line without a break is printed too.
  if (!end) {
    const std::size_t last_break = data.rfind('\n');
    whole =
        last_break == std::string_view::npos ? std::string_view() : data.substr(0, last_break + 1);
    rest = data.substr(whole.size());
  }
  // Must run before the rest is added: it uses up and clears the old unfinished line, and the rest
  // starts a new one.
  ConvertWholeLines(whole, end);
  AddToUnfinished(rest);
  at_end_ = end;
  return {};
}

Result<bool, InputError> InputLines::ReadBlock() {
  // The previous read shrank the block to what it got, so it is grown back to full size.
  block_.resize(kBlockSize);
  errno = 0;
  in_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
  if (in_.bad()) return Unexpected{InputError{CannotRead(name_)}};
  block_.resize(static_cast<std::size_t>(in_.gcount()));
  // Input of exactly one block does not show its end yet; the next read then gives an empty block
  // with the end set.
  return in_.eof();
}

std::string_view InputLines::PrintablePart(bool& end) {
  std::string_view data = block_;
  if (at_start_ && !gbk_ && data.starts_with(kByteOrderMark)) {
    data.remove_prefix(kByteOrderMark.size());
  }
  at_start_ = false;
  if (gbk_ || checked_all_) return data;
  const std::optional<Utf8Check::Fault> fault = check_.Feed(data, end);
  if (!fault) return data;
  // The lines before the bad one are still printed; the bad one and the rest are not.
  error_ = NotUtf8(*fault);
  // Ending here makes Next hand out the good lines first and then return error_ instead of reading
  // on.
  end = true;
  const std::size_t last_break = data.substr(0, fault->offset).rfind('\n');
  if (last_break != std::string_view::npos) return data.substr(0, last_break + 1);
  // The bad line began in an earlier block or at this one's start. Its kept beginning is dropped,
  // since ConvertWholeLines would otherwise print it as a last line.
  unfinished_.clear();
  unfinished_cut_ = false;
  return {};
}

void InputLines::ConvertWholeLines(std::string_view whole, bool end) {
  // An empty part matters only at the end, when a kept line still waits to be printed.
  if (whole.empty() && !(end && !unfinished_.empty())) return;
  std::string_view chunk = whole;
  if (!unfinished_.empty()) {
    joined_.assign(unfinished_);
    // If "aaa" was kept from a cut line and "bb\nc\n" follows, the result is "aaa\nc\n".
    if (!unfinished_cut_) {
      joined_.append(whole);
    } else if (const std::size_t line_end = whole.find('\n'); line_end != std::string_view::npos) {
      // The rest of a line too long to print is dropped, up to its end.
      joined_.append(whole.substr(line_end));
    }
    chunk = joined_;
    unfinished_.clear();
    unfinished_cut_ = false;
  }
  Convert(chunk);
}

NextLine InputLines::Next() {
  // A loop, because a chunk can come back empty. Once at_end_ is set, further calls give the same
  // answer without reading.
  while (at_ >= lines_.size()) {
    if (at_end_) {
      if (error_) return Unexpected{*error_};
      return NextLine(std::nullopt);
    }
    if (Result<void, InputError> read = ReadChunk(); !read) return Unexpected{read.error()};
  }
  const TextLine line = *LineAt(lines_, at_);
  at_ = line.next;
  ++line_number_;
  // The list is in line order, so one index moving forward finds this line's characters. They are
  // matched by the line's place in the chunk but reported by its number in the whole input.
  for (; next_question_mark_ < question_marks_.size() &&
         question_marks_[next_question_mark_].first == chunk_line_;
       ++next_question_mark_) {
    const char32_t c = question_marks_[next_question_mark_].second;
    warn_(Translated("line {1}: {2} '{3}' has no code page 936 form and prints as ?",
                     std::to_string(line_number_), CodePoint(c), Utf8Of(c)));
  }
  ++chunk_line_;
  // This and the length check below only warn; the text itself is returned uncut.
  if (line.text.find('\0') != std::string_view::npos) {
    warn_(Translated("line {1} holds a NUL byte; only the bytes before it are printed",
                     std::to_string(line_number_)));
  }
  if (line.text.size() > kMaxLineBytes) {
    warn_(Translated("line {1} is longer than {2} bytes; only its first {3} are printed",
                     std::to_string(line_number_), std::to_string(kMaxLineBytes),
                     std::to_string(CutToLineLimit(line.text).size())));
  }
  return NextLine(line.text);
}

}  // namespace kestrava
