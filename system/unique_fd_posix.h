#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace kestrava {

// A descriptor that closes itself; the close's own outcome is asked for where it matters.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up to a new owner, which then closes it.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor; returns the error close reported, or 0. Linux releases the descriptor
  // even when close reports EINTR, so it is never retried, and EINTR is no failure.
  [[nodiscard]] int Close() {
    if (fd_ < 0) return 0;
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace kestrava
