#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "agent/token_file.h"
#include "i18n/translation.h"
#include "system/unique_fd_posix.h"

namespace kestrava {

Result<std::string> NewToken() {
  unsigned char bytes[32];
  for (std::size_t got = 0; got < sizeof bytes;) {
    const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return Fail(Translated("no random token: {1}", std::strerror(errno)));
    got += static_cast<std::size_t>(read);
  }
  std::string token;
  for (const unsigned char byte : bytes) {
    token += "0123456789abcdef"[byte >> 4];
    token += "0123456789abcdef"[byte & 0xF];
  }
  return token;
}

bool NameTaken(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Result<std::string> ReadToken(const std::string& path) {
  // Opened without following a link and without waiting for a pipe's writer, so that what is
  // there can be looked at before anything is read from it.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd && errno == ELOOP) {
    return Unexpected<Failure>{
        Failure{path, Translated("it is a symbolic link; name the token file itself")}};
  }
  if (!fd) return Unexpected<Failure>{Failure{path, std::strerror(errno)}};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return Unexpected<Failure>{Failure{path, std::strerror(errno)}};
  if (!S_ISREG(info.st_mode)) {
    return Unexpected<Failure>{Failure{path, Translated("it is not a plain file")}};
  }
  if (info.st_uid != ::geteuid()) {
    return Unexpected<Failure>{
        Failure{path, Translated("it belongs to another user; the token file must be this "
                                 "user's own")}};
  }
  if ((info.st_mode & 077) != 0) {
    return Unexpected<Failure>{
        Failure{path, Translated("others may read or write it; make it this user's alone with "
                                 "chmod 600 {1}",
                                 path)}};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Unexpected<Failure>{Failure{path, std::strerror(errno)}};
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // A token is short: a file this long is not one.
    if (text.size() > std::size_t{64} * 1024) {
      return Unexpected<Failure>{Failure{path, Translated("it is too long to be a token")}};
    }
  }
  return text;
}

Result<void> MakeFoldersAbove(const std::string& path) {
  // Each missing folder from the top down, for this user alone; one that is there is left as
  // it is.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return Unexpected<Failure>{Failure{folder, std::strerror(errno)}};
    }
  }
  return {};
}

Result<void> WriteNewToken(const std::string& path, const std::string& token) {
  // Made new, for this user alone, and never through a link someone planted at the name.
  const UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Unexpected<Failure>{Failure{path, std::strerror(errno)}};
  const std::string text = token + "\n";
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(fd.get()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(path.c_str());
    return Unexpected<Failure>{Failure{path, reason}};
  }
  return {};
}

}  // namespace kestrava
