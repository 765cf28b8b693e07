#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_output.h"
#include "console/pending_text_buffer.h"
#include "encoding/codepage.h"
#include "encoding/iconv_converter_posix.h"
#include "encoding/utf8.h"
#include "system/sigpipe_posix.h"

namespace kestrava {
namespace {

// Returns the code set the user's terminal expects text in, or nothing where the tools' UTF-8
// goes out as it is: a UTF-8 locale, and C or POSIX, whose plain ASCII would turn every Chinese
// notice into question marks.
std::string TerminalCodeset() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (!locale) return {};
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") return {};
  return codeset;
}

// Returns the part of `pending` (the tools' UTF-8 text) that is whole characters in the terminal's
// code set, and takes it out of `pending`; a character whose bytes have not all come yet waits,
// unless `all` says that none follow. A character the code set cannot hold becomes "?"; bytes
// that are no UTF-8 at all (a file name of another code set) go out as they are.
std::string ToCodeset(IconvConverter& converter, std::string& pending, bool all) {
  std::string converted;
  std::size_t at = 0;
  while (at < pending.size()) {
    const unsigned char lead = static_cast<unsigned char>(pending[at]);
    if (lead < 0x80) {
      converted += pending[at++];
      continue;
    }
    // A byte that starts no character is one of its own: it waits for nothing.
    const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(lead), 1);
    if (!all && at + length > pending.size()) break;
    const Decoded decoded = DecodeUtf8(pending, at);
    if (decoded.length == 0) {
      converted += pending[at++];
      continue;
    }
    char out[16];
    char* in = pending.data() + at;
    std::size_t in_left = decoded.length;
    char* to = out;
    std::size_t out_left = sizeof out;
    converter.Reset();
    if (converter.Convert(in, in_left, to, out_left)) {
      converted.append(out, static_cast<std::size_t>(to - out));
    } else {
      converted += '?';
    }
    at += decoded.length;
  }
  pending.erase(0, at);
  return converted;
}

// Writes the tools' UTF-8 text to a stream in the terminal's code set.
class CodesetBuffer final : public PendingTextBuffer {
 public:
  CodesetBuffer(std::streambuf* sink, IconvConverter& converter)
      : sink_(sink), converter_(converter) {}
  ~CodesetBuffer() override { Flush(true); }

 protected:
  int sync() override {
    Flush(false);
    return sink_->pubsync();
  }
  void Flush(bool all) override {
    const std::string converted = ToCodeset(converter_, pending(), all);
    sink_->sputn(converted.data(), static_cast<std::streamsize>(converted.size()));
  }

 private:
  std::streambuf* sink_;
  IconvConverter& converter_;
};

}  // namespace

// Where the locale asks for another code set than UTF-8, standard output and standard error
// get their text through a converting buffer, so that a GBK terminal shows Chinese.
struct ConsoleOutput::Streams {
  explicit Streams(const std::string& codeset)
      : converter(codeset.c_str(), "UTF-8"),
        out(std::cout.rdbuf(), converter),
        err(std::cerr.rdbuf(), converter),
        original_out(std::cout.rdbuf(&out)),
        original_err(std::cerr.rdbuf(&err)) {}
  ~Streams() {
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(original_out);
    std::cerr.rdbuf(original_err);
  }
  IconvConverter converter;
  CodesetBuffer out;
  CodesetBuffer err;
  std::streambuf* original_out;
  std::streambuf* original_err;
};

ConsoleOutput::ConsoleOutput() {
  const std::string codeset = TerminalCodeset();
  if (codeset.empty() || IconvConverter(codeset.c_str(), "UTF-8").error() != 0) return;
  streams_ = std::make_unique<Streams>(codeset);
}

ConsoleOutput::~ConsoleOutput() = default;

std::optional<std::size_t> TerminalColumns() {
  winsize size{};
  if (isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return std::nullopt;
}

bool WriteStandardLine(StandardStream which, std::string_view line) {
  // Made once and never closed: a writer that outlives the program's main must find it still.
  struct Shared {
    std::mutex mutex;
    std::optional<IconvConverter> converter;
  };
  static Shared* const shared = [] {
    auto* made = new Shared;
    if (const std::string codeset = TerminalCodeset(); !codeset.empty()) {
      made->converter.emplace(codeset.c_str(), "UTF-8");
      if (made->converter->error() != 0) made->converter.reset();
    }
    return made;
  }();
  std::string text(line);
  if (shared->converter) {
    const std::lock_guard lock(shared->mutex);
    text = ToCodeset(*shared->converter, text, true);
  }
  // A reader that went away is a line lost, never the program's end.
  return WriteEveryByte(which == StandardStream::kError ? STDERR_FILENO : STDOUT_FILENO, text) == 0;
}

std::string FromTerminalText(std::string_view text) {
  const std::string codeset = TerminalCodeset();
  if (codeset.empty()) return std::string(text);
  IconvConverter converter("UTF-8", codeset.c_str());
  if (converter.error() != 0) return std::string(text);
  std::string converted;
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char out[4096];
    char* to = out;
    std::size_t out_left = sizeof out;
    const bool whole = converter.Convert(in, in_left, to, out_left);
    converted.append(out, static_cast<std::size_t>(to - out));
    // A byte the code set does not hold goes on as it is.
    if (!whole && errno != E2BIG) {
      converted += *in++;
      --in_left;
    }
  }
  return converted;
}

}  // namespace kestrava
