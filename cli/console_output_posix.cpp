#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

#include "cli/console_output.h"
#include "encoding/codepage.h"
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
std::string ToCodeset(iconv_t converter, std::string& pending, bool all) {
  std::string converted;
  std::size_t at = 0;
  while (at < pending.size()) {
    const unsigned char lead = static_cast<unsigned char>(pending[at]);
    if (lead < 0x80) {
      converted += pending[at++];
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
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
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1)) {
      converted += '?';
    } else {
      converted.append(out, static_cast<std::size_t>(to - out));
    }
    at += decoded.length;
  }
  pending.erase(0, at);
  return converted;
}

// Writes the tools' UTF-8 text to a stream in the terminal's code set.
class CodesetBuffer final : public std::streambuf {
 public:
  CodesetBuffer(std::streambuf* sink, iconv_t converter) : sink_(sink), converter_(converter) {}
  ~CodesetBuffer() override { Flush(true); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= 4096) Flush(false);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= 4096) Flush(false);
    return count;
  }
  int sync() override {
    Flush(false);
    return sink_->pubsync();
  }

 private:
  void Flush(bool all) {
    const std::string converted = ToCodeset(converter_, pending_, all);
    sink_->sputn(converted.data(), static_cast<std::streamsize>(converted.size()));
  }

  std::streambuf* sink_;
  iconv_t converter_;
  std::string pending_;
};

}  // namespace

// Where the locale asks for another code set than UTF-8, standard output and standard error
// get their text through a converting buffer, so that a GBK terminal shows Chinese.
struct ConsoleOutput::Streams {
  explicit Streams(iconv_t to_codeset)
      : converter(to_codeset),
        out(std::cout.rdbuf(), to_codeset),
        err(std::cerr.rdbuf(), to_codeset),
        original_out(std::cout.rdbuf(&out)),
        original_err(std::cerr.rdbuf(&err)) {}
  ~Streams() {
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(original_out);
    std::cerr.rdbuf(original_err);
    iconv_close(converter);
  }
  iconv_t converter;
  CodesetBuffer out;
  CodesetBuffer err;
  std::streambuf* original_out;
  std::streambuf* original_err;
};

ConsoleOutput::ConsoleOutput() {
  const std::string codeset = TerminalCodeset();
  if (codeset.empty()) return;
  const iconv_t converter = iconv_open(codeset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return;
  streams_ = std::make_unique<Streams>(converter);
}

ConsoleOutput::~ConsoleOutput() = default;

std::size_t TerminalColumns() {
  winsize size{};
  if (isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kHelpWidth;
}

bool WriteStandardLine(StandardStream which, std::string_view line) {
  // Made once and never closed: a writer that outlives the program's main must find it still.
  struct Converter {
    std::mutex mutex;
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
  };
  static Converter* const shared = [] {
    auto* made = new Converter;
    const std::string codeset = TerminalCodeset();
    if (!codeset.empty()) made->converter = iconv_open(codeset.c_str(), "UTF-8");
    return made;
  }();
  std::string text(line);
  if (shared->converter != reinterpret_cast<iconv_t>(-1)) {
    const std::lock_guard lock(shared->mutex);
    text = ToCodeset(shared->converter, text, true);
  }
  // A reader that went away is a line lost, never the program's end.
  return WriteEveryByte(which == StandardStream::kError ? STDERR_FILENO : STDOUT_FILENO, text) == 0;
}

std::string FromTerminalText(std::string_view text) {
  const std::string codeset = TerminalCodeset();
  if (codeset.empty()) return std::string(text);
  const iconv_t converter = iconv_open("UTF-8", codeset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string converted;
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char out[4096];
    char* to = out;
    std::size_t out_left = sizeof out;
    const std::size_t result = iconv(converter, &in, &in_left, &to, &out_left);
    converted.append(out, static_cast<std::size_t>(to - out));
    // A byte the code set does not hold goes on as it is.
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      converted += *in++;
      --in_left;
    }
  }
  iconv_close(converter);
  return converted;
}

}  // namespace kestrava
