#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "console/tool_start.h"
#include "i18n/language.h"
#include "system/unique_fd_posix.h"

namespace kestrava {
namespace {

// Opens the null device on each standard descriptor the program was started without (`>&-`), so
// that no port, socket or file the tool opens later takes its number, and text meant for the
// operator never goes into a printer, a connection or a picture.
void FillClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since those below it are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened == fd) continue;
    const UniqueFd elsewhere(opened);
    if (elsewhere) ::dup2(elsewhere.get(), fd);
  }
}

}  // namespace

void StartTool() {
  FillClosedStandardDescriptors();
  std::ios::sync_with_stdio(false);
  UseTheUsersLanguage();
}

std::vector<std::string> ToolArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kestrava
