/*
 * Runs a private cupsd on a loopback port, with its configuration, spool and logs under dir_. The
 * constructor does all the setup: it checks what is installed, writes the configuration, forks the
 * scheduler and waits until it answers. When a step it checks fails, it leaves the reason in
 * problem_ and returns. Queues without a device of their own print through a small shell backend
 * into the captures folder, where Printed and Title read the results. Other requests go through
 * the CUPS command line tools, aimed at address().
 */
#include "support/cups_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/listener.h"

namespace kestrava::testing {
namespace {

constexpr const char* kScheduler = "/usr/sbin/cupsd";
constexpr const char* kExec = "/usr/lib/cups/daemon/cups-exec";
// The system's own backend for a printer's raw port, which a queue of a socket:// device uses.
constexpr const char* kSocketBackend = "/usr/lib/cups/backend/socket";

// Copies a job to the file its device URI names, and its title beside it; the file appears
// whole, once the job is done.
constexpr const char* kCaptureBackend = R"(#!/bin/sh
[ $# -eq 0 ] && { echo 'direct kestrava-capture "Unknown" "Kestrava test capture"'; exit 0; }
out=${DEVICE_URI#kestrava-capture:}
printf '%s' "$3" > "$out.title"
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$out.part" && mv "$out.part" "$out"
)";

// Runs the command through the shell and returns its standard output. The exit status is dropped,
// and a pipe that cannot be opened gives an empty string. Error output is included only when the
// command itself says 2>&1.
std::string Run(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
    pclose(pipe);
  }
  return output;
}

}  // namespace

CupsServer::CupsServer(const std::vector<Queue>& queues) {
  if (geteuid() != 0) {
    problem_ = "a private CUPS scheduler needs root here";
    return;
  }
  if (!std::filesystem::exists(kScheduler) || !std::filesystem::exists(kExec)) {
    problem_ = "cupsd is not installed (Debian's cups-daemon)";
    return;
  }
  const std::filesystem::path root = dir_.path();
  for (const char* folder : {"state", "cache", "spool", "tmp", "log", "bin/backend", "bin/daemon",
                             "bin/filter", "captures"}) {
    std::filesystem::create_directories(root / folder);
  }
  // ServerBin below points at this private bin folder, so the scheduler looks for its helper here
  // and not in the system's folder.
  std::filesystem::create_symlink(kExec, root / "bin/daemon/cups-exec");
  const bool socket_queue = std::any_of(queues.begin(), queues.end(), [](const Queue& queue) {
    return queue.device.starts_with("socket:");
  });
  // Linked only when a queue asks for it, so tests that merely capture jobs do not need that
  // backend installed.
  if (socket_queue) {
    if (!std::filesystem::exists(kSocketBackend)) {
      problem_ = "the socket backend is not installed (Debian's cups)";
      return;
    }
    std::filesystem::create_symlink(kSocketBackend, root / "bin/backend/socket");
  }
  WriteFile(root / "bin/backend/kestrava-capture", kCaptureBackend);
  // Run as root only when it is root's and no one else's.
  chmod((root / "bin/backend/kestrava-capture").c_str(), 0700);
  std::filesystem::permissions(root / "captures", std::filesystem::perms::all);

  // Chosen before cupsd.conf is written, because the file names the port and address() must later
  // give the same one.
  port_ = Listener::UnusedPort();
  WriteFile(root / "cupsd.conf",
            "Listen 127.0.0.1:" + std::to_string(port_) +
                "\nBrowsing No\nLogLevel warn\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
  const std::string r = root.string();
  WriteFile(root / "cups-files.conf", "ServerRoot " + r + "\nRequestRoot " + r +
                                          "/spool\nTempDir " + r + "/tmp\nCacheDir " + r +
                                          "/cache\nStateDir " + r + "/state\nServerBin " + r +
                                          "/bin\nDataDir /usr/share/cups\nPrintcap " + r +
                                          "/printcap\nErrorLog stderr\nAccessLog " + r +
                                          "/log/access_log\nPageLog " + r + "/log/page_log\n");
  // The first queue becomes the default. A queue "q0" with no device gets "kestrava-capture:"
  // followed by the path of captures/q0; the backend strips that scheme and writes to the rest,
  // which is the path Printed reads.
  std::string printers;
  for (std::size_t i = 0; i < queues.size(); ++i) {
    printers += (i == 0 ? "<DefaultPrinter " : "<Printer ") + queues[i].name + ">\n" +
                "DeviceURI " +
                (queues[i].device.empty() ? "kestrava-capture:" + r + "/captures/" + queues[i].name
                                          : queues[i].device) +
                "\nState " + (queues[i].enabled ? "Idle" : "Stopped") + "\nAccepting " +
                (queues[i].accepting ? "Yes" : "No") + "\nShared No\n" +
                (queues[i].reason.empty() ? "" : "Reason " + queues[i].reason + "\n") +
                (i == 0 ? "</DefaultPrinter>\n" : "</Printer>\n");
  }
  WriteFile(root / "printers.conf", printers);

  scheduler_ = fork();
  if (scheduler_ == 0) {
    // The scheduler's complaints go to a log of the test's, not to the test's output.
    std::freopen((r + "/log/error_log").c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    // With -f the scheduler stays in the foreground, so scheduler_ remains its process id and the
    // signals sent later reach it.
    execl(kScheduler, kScheduler, "-f", "-c", (r + "/cupsd.conf").c_str(), "-s",
          (r + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and buffered output that the
    // child copied from the test process.
    _exit(127);
  }
  // lpstat exits 0 even when no scheduler answers, so its words are what tell.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Asks every 50 ms for up to ten seconds. Success returns with problem_ untouched; on a timeout
  // scheduler_ stays set, so the destructor still ends the child.
  while (std::chrono::steady_clock::now() < deadline) {
    if (Run("lpstat -h " + address() + " -r 2>/dev/null").find("scheduler is running") !=
        std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  problem_ = "the private CUPS scheduler did not start: " + ReadFile(root / "log/error_log");
}

CupsServer::~CupsServer() {
  if (scheduler_ > 0) {
    // A scheduler stopped by Pause would keep SIGTERM pending, and the waitpid below would never
    // return, so it is woken first.
    kill(scheduler_, SIGCONT);
    kill(scheduler_, SIGTERM);
    int status = 0;
    // Reaps the child before dir_ is destroyed, as members go only after this body ends.
    waitpid(scheduler_, &status, 0);
  }
}

std::string CupsServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

// Waits for the capture to exist, which is enough because the backend renames it into place when
// complete. A capture left by an earlier job on the same queue is returned at once.
std::string CupsServer::Printed(const std::string& queue, int wait_ms) const {
  const std::filesystem::path capture = dir_ / "captures" / queue;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!std::filesystem::exists(capture) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ReadFile(capture);
}

// Does not wait. The backend writes the title before the job's data, so it is there once Printed
// has found the capture.
std::string CupsServer::Title(const std::string& queue) const {
  return ReadFile(dir_ / "captures" / (queue + ".title"));
}

// Includes lpstat's complaints, so a query it reports as failed does not look like an empty list.
std::string CupsServer::UnfinishedJobs() const {
  return Run("lpstat -h " + address() + " -W not-completed -o 2>&1");
}

void CupsServer::CancelAllJobs() const { Run("cancel -h " + address() + " -a 2>&1"); }

// Freezes the process without closing its socket, so clients can still connect but get no answer
// until Resume.
void CupsServer::Pause() const { kill(scheduler_, SIGSTOP); }

void CupsServer::Resume() const { kill(scheduler_, SIGCONT); }

// Sets only the names: a count of 3 gives q0, q1 and q2, and 0 gives no queues.
std::vector<CupsServer::Queue> CupsServer::ManyQueues(int count) {
  std::vector<Queue> queues;
  for (int i = 0; i < count; ++i) queues.push_back({"q" + std::to_string(i)});
  return queues;
}

}  // namespace kestrava::testing
