#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace kestrava {

// A stream buffer that gathers the tools' text and hands it on in pieces of some kilobytes, so
// that a converter or a console sees whole characters rather than a byte at a time.
class PendingTextBuffer : public std::streambuf {
 protected:
  // Hands on what is pending and takes it out; a character whose bytes have not all come may
  // wait, unless `all` says that none follow.
  virtual void Flush(bool all) = 0;

  std::string& pending() { return pending_; }

  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= kPieceBytes) Flush(false);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= kPieceBytes) Flush(false);
    return count;
  }

 private:
  static constexpr std::size_t kPieceBytes = 4096;
  std::string pending_;
};

}  // namespace kestrava
