#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/preview_program.h"
#include "console/console_output.h"
#include "i18n/translation.h"
#include "system/program_folder.h"
#include "system/sigpipe_posix.h"
#include "system/unique_fd_posix.h"

extern char** environ;

namespace kestrava {
namespace {

// A pipe whose two ends close themselves.
struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
  }
  bool ok() const { return static_cast<bool>(read_end); }
  UniqueFd read_end;
  UniqueFd write_end;
};

// Lets this process wait for its own child while it lives: a SIGCHLD the parent left ignored has
// the system reap children unseen, and waiting then fails. The disposition is given back after.
class ChildrenAwaited {
 public:
  ChildrenAwaited() {
    struct sigaction now {};
    if (::sigaction(SIGCHLD, nullptr, &previous_) == 0 && previous_.sa_handler == SIG_IGN) {
      now.sa_handler = SIG_DFL;
      sigemptyset(&now.sa_mask);
      changed_ = ::sigaction(SIGCHLD, &now, nullptr) == 0;
    }
  }
  ChildrenAwaited(const ChildrenAwaited&) = delete;
  ChildrenAwaited& operator=(const ChildrenAwaited&) = delete;
  ~ChildrenAwaited() {
    if (changed_) ::sigaction(SIGCHLD, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  bool changed_ = false;
};

std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// Starts `program` reading the stream from `input` and writing its messages into `messages`;
// returns the child, or why it could not start.
Result<pid_t> StartPreview(const std::string& program, std::vector<std::string> args,
                           const Pipe& input, const Pipe& messages) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read_end.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, messages.write_end.get(), STDERR_FILENO);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return Fail(Translated("cannot start {1}: {2}", program, std::strerror(spawned)));
  }
  return child;
}

// How the child ended: its wait status, or why it could not be learnt.
struct ChildEnd {
  int status = 0;
  int wait_error = 0;
};

ChildEnd WaitFor(pid_t child) {
  ChildEnd end;
  pid_t waited;
  while ((waited = waitpid(child, &end.status, 0)) < 0 && errno == EINTR) {
  }
  if (waited < 0) end.wait_error = errno;
  return end;
}

// Decides what the preview came to from how it ended, what it said, and whether it had the whole
// stream (`not_sent` is why it did not, or 0).
Result<void> Outcome(const std::string& program, const ChildEnd& end, int not_sent,
                     const std::string& failure) {
  // A preview whose end cannot be learnt is no preview that succeeded.
  if (end.wait_error != 0) {
    if (!failure.empty()) return Fail(failure);
    return Fail(
        Translated("cannot learn how {1} ended: {2}", program, std::strerror(end.wait_error)));
  }
  const bool succeeded = WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
  // A preview that ended well without the whole stream drew only part of the receipt.
  if (succeeded && not_sent != 0) {
    return Fail(Translated("cannot hand the stream to {1}: {2}", program, std::strerror(not_sent)));
  }
  if (succeeded) return {};
  if (!failure.empty()) return Fail(failure);
  if (WIFSIGNALED(end.status)) {
    return Fail(
        Translated("{1} ended on signal {2}", program, std::to_string(WTERMSIG(end.status))));
  }
  return Fail(
      Translated("{1} failed with status {2}", program, std::to_string(WEXITSTATUS(end.status))));
}

}  // namespace

std::string PreviewProgramBesideThisOne() {
  return (ProgramFolder() / std::string(kPreviewProgramName)).string();
}

PreviewWriter PreviewProgram(std::string program) {
  return [program = std::move(program)](std::string_view stream, const std::string& png_path,
                                        int width,
                                        std::vector<std::string>& problems) -> Result<void> {
    Pipe input;
    Pipe messages;
    if (!input.ok() || !messages.ok()) {
      return Fail(Translated("cannot make a pipe: {1}", std::strerror(errno)));
    }
    const ChildrenAwaited awaited;
    const Result<pid_t> child =
        StartPreview(program, {program, "-", "--png", png_path, "--width", std::to_string(width)},
                     input, messages);
    if (!child) return Fail(child.error().reason);
    static_cast<void>(input.read_end.Close());
    static_cast<void>(messages.write_end.Close());

    // The preview reads the whole stream before it says anything, so writing it all first
    // cannot wait on a full message pipe.
    const int not_sent = WriteEveryByte(input.write_end.get(), stream);
    static_cast<void>(input.write_end.Close());
    // The preview writes for the same terminal as this tool; read in this tool's own UTF-8, its
    // words are written out once, in the terminal's code set, with this tool's.
    PreviewMessages said = ReadPreviewMessages(FromTerminalText(ReadAll(messages.read_end.get())));
    const ChildEnd end = WaitFor(*child);
    for (std::string& problem : said.problems) problems.push_back(std::move(problem));
    return Outcome(program, end, not_sent, said.failure);
  };
}

}  // namespace kestrava
