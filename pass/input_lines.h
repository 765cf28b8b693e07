#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/codepage.h"
#include "print/print_job.h"
#include "system/result.h"

namespace kestrava {

// Follows UTF-8 across blocks of input and finds the first byte that is not well-formed, with
// its line and its place in that line.
class Utf8Check {
 public:
  struct Fault {
    std::size_t offset;  // in the block where it was found
    std::size_t line;    // from 1
    std::size_t byte;    // in its line, from 1
  };

  // Checks the next block; `last` tells that no block follows. Returns the first fault, if any.
  std::optional<Fault> Feed(std::string_view block, bool last);

 private:
  std::size_t line_ = 1;
  std::size_t line_bytes_ = 0;  // bytes of the current line before the block
  std::string carry_;           // the start of a character that the block cut short
};

// The receipt text, read from a stream in blocks of 64 KiB, turned into code page 936 a chunk of
// whole lines at a time and handed out line by line. It holds at most two blocks of text however
// long the input or its lines: of a line too long to print whole, only the start is kept.
class InputLines final : public LineSource {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
  // Of a line still coming in, this much is kept. Every UTF-8 character becomes at least one byte
  // of code page 936 and takes at most four, so 64 KiB of it is always more than a line can print.
  static constexpr std::size_t kKeptLineBytes = std::size_t{64} * 1024;

  // Hears what the input holds that prints otherwise than it reads: characters that code page
  // 936 cannot hold, and lines longer than a pass prints.
  using Warn = std::function<void(const std::string& warning)>;

  // `name` says what the stream is, for messages; with `gbk` the text is code page 936 already.
  InputLines(std::istream& in, std::string name, bool gbk, Warn warn);

  // Checks as much of the input as can be checked before printing starts: all of it when the
  // stream can be read twice, such as a file, and otherwise its first block. Fails for input
  // that cannot be read or is not UTF-8.
  Result<void, InputError> CheckAhead();

  // Hands out the next line. Fails for input that cannot be read or is not UTF-8; every line
  // before the bad one has been handed out by then.
  NextLine Next() override;

 private:
  // Reads and converts the next chunk of whole lines; fails for input that cannot be read.
  Result<void, InputError> ReadChunk();
  // Reads the next block of input; returns whether the input ends with it.
  Result<bool, InputError> ReadBlock();
  // Returns the part of the block that may be printed: without a byte order mark, and up to the
  // line before any that is not UTF-8, which then ends the input (`end`).
  std::string_view PrintablePart(bool& end);
  // Converts the lines the block completes, with the start of the first that the blocks before
  // it began.
  void ConvertWholeLines(std::string_view whole, bool end);
  void AddToUnfinished(std::string_view bytes);
  void Convert(std::string_view utf8);
  InputError NotUtf8(const Utf8Check::Fault& fault) const;

  std::istream& in_;
  std::string name_;
  bool gbk_;
  Warn warn_;

  Utf8Check check_;
  bool checked_all_ = false;
  bool at_start_ = true;
  bool at_end_ = false;
  std::optional<InputError> error_;

  std::string block_;
  std::string unfinished_;  // the start of a line whose end has not been read yet
  bool unfinished_cut_ = false;
  std::string joined_;  // the unfinished line joined with the lines that complete it

  std::string lines_;  // the current chunk of whole lines, in code page 936
  std::size_t at_ = 0;
  std::size_t chunk_line_ = 0;
  std::vector<Unmappable> unmappable_;
  // The characters of the chunk that print as "?", with the line of the chunk they are in.
  std::vector<std::pair<std::size_t, char32_t>> question_marks_;
  std::size_t next_question_mark_ = 0;
  std::size_t line_number_ = 0;
};

}  // namespace kestrava
