// The virtual printer's handling of a job, over a real connection: whatever bytes a sender sends,
// the job is stored byte for byte and drawn, or refused with a reset when it is larger than the
// bound; the printer never crashes and serves the next job.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "fuzz_check.h"
#include "listener/virtual_printer.h"
#include "system/unique_fd_posix.h"

namespace {

namespace fs = std::filesystem;

// Small enough that inputs pass it, so that refusals are fuzzed as much as stored jobs.
constexpr std::size_t kJobBytes = 4096;

// One printer for the whole run, on a port of its own, keeping the newest two jobs.
struct Printer {
  Printer() {
    std::string folder = (fs::temp_directory_path() / "kestrava-listener-fuzz-XXXXXX").string();
    FUZZ_REQUIRE(::mkdtemp(folder.data()) != nullptr);
    root = folder;
    kestrava::VirtualPrinterOptions options;
    options.address = {"127.0.0.1", 0};
    options.into = root / "jobs";
    options.keep = 2;
    options.job_bytes = kJobBytes;
    options.job_time = std::chrono::seconds(5);
    kestrava::Result<kestrava::VirtualPrinter> opened = kestrava::VirtualPrinter::Open(options);
    FUZZ_REQUIRE(opened.ok());
    printer.emplace(std::move(opened).value());
    const std::string address = printer->Address();
    port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  }
  ~Printer() {
    printer.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::optional<kestrava::VirtualPrinter> printer;
  std::uint16_t port = 0;
};

// Sends the job as a pass does and reads until the printer closes: true when it closed in order,
// false when it reset the connection.
bool Send(std::uint16_t port, const std::string& job) {
  const kestrava::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  FUZZ_REQUIRE(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  FUZZ_REQUIRE(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
               0);
  for (std::size_t sent = 0; sent < job.size();) {
    const ssize_t wrote = ::send(fd.get(), job.data() + sent, job.size() - sent, MSG_NOSIGNAL);
    // A refused job is reset while it is still being sent.
    if (wrote < 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  ::shutdown(fd.get(), SHUT_WR);
  char answer[256];
  for (;;) {
    const ssize_t got = ::recv(fd.get(), answer, sizeof answer, 0);
    if (got == 0) return true;
    if (got < 0) return false;
  }
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Printer printer;
  const std::string job(reinterpret_cast<const char*>(data), size);
  bool closed_in_order = false;
  std::thread sender([&] { closed_in_order = Send(printer.port, job); });
  const std::optional<kestrava::JobRecord> record =
      printer.printer->ServeNext(std::chrono::seconds(30), nullptr);
  sender.join();
  FUZZ_REQUIRE(record.has_value());
  if (job.empty()) {
    FUZZ_REQUIRE(record->check && closed_in_order);
  } else if (job.size() > kJobBytes) {
    FUZZ_REQUIRE(!record->failure.empty() && record->stream.empty() && !closed_in_order);
  } else {
    FUZZ_REQUIRE(record->failure.empty() && closed_in_order);
    FUZZ_REQUIRE(record->bytes == job.size());
    FUZZ_REQUIRE(ReadFile(record->stream) == job);
  }
  return 0;
}
