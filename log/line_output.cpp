#include "log/line_output.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrava {
namespace {

// How many lines may wait for a reader that takes none before more are dropped.
constexpr std::size_t kMostWaiting = 1000;
// How long the end waits for the writer, which is idle unless a reader holds it up.
constexpr std::chrono::milliseconds kEndWait{200};

}  // namespace

struct LineOutput::Shared {
  explicit Shared(Sink line_sink) : sink(std::move(line_sink)) {}
  Sink sink;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> waiting;
  bool writing = false;
  bool ending = false;
  bool ended = false;
  // Once the output is gone, no further line goes to its sink, which may be gone too.
  bool abandoned = false;
};

LineOutput::LineOutput(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {
  // Detached, and holding its own share, so that a writer stuck in a write never holds up the
  // end of the process.
  std::thread([shared = shared_] {
    std::unique_lock lock(shared->mutex);
    for (;;) {
      shared->changed.wait(lock, [&] { return shared->ending || !shared->waiting.empty(); });
      if (shared->waiting.empty() || shared->abandoned) break;
      const std::string line = std::move(shared->waiting.front());
      shared->waiting.pop_front();
      shared->writing = true;
      lock.unlock();
      static_cast<void>(shared->sink(line));
      lock.lock();
      shared->writing = false;
      shared->changed.notify_all();
    }
    shared->ended = true;
    shared->changed.notify_all();
  }).detach();
}

LineOutput::~LineOutput() {
  std::unique_lock lock(shared_->mutex);
  shared_->ending = true;
  shared_->changed.notify_all();
  shared_->changed.wait_for(lock, kEndWait, [this] { return shared_->ended; });
  shared_->abandoned = true;
}

void LineOutput::Write(std::string line) {
  {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->waiting.size() >= kMostWaiting) return;
    shared_->waiting.push_back(std::move(line));
  }
  shared_->changed.notify_all();
}

bool LineOutput::Flush(std::chrono::milliseconds wait) {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(
      lock, wait, [this] { return shared_->waiting.empty() && !shared_->writing; });
}

std::string TimeOfDay() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16] = {};
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string OneLineField(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return field;
}

}  // namespace kestrava
