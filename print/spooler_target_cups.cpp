/*
 * Reaches print queues through a spooler module loaded at run time, so that a missing module
 * becomes an ordinary failure text. Opening, asking about and listing queues each begin with
 * LoadModule, whose one result, good or bad, is kept for the life of the process. An opened job
 * lives in a QueueTarget, where HandOver passes bytes on and Release finishes the job and tells
 * whether it was taken. The module's calls answer with a status and put their reason into a buffer
 * the caller supplies.
 */
#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "encoding/translation.h"
#include "print/port_status.h"
#include "print/program_folder.h"
#include "print/spooler_module.h"
#include "print/spooler_target.h"

namespace kestrava {
namespace {

// `start` doubles as the mark of a usable module, so callers test it alone. `problem` is no such
// mark: it can still hold an earlier folder's failure when a later folder's module loaded.
struct Module {
  KestravaSpoolStart start = nullptr;
  KestravaSpoolWrite write = nullptr;
  KestravaSpoolFinish finish = nullptr;
  KestravaSpoolAsk ask = nullptr;
  KestravaSpoolList list = nullptr;
  std::string problem;
};

// Finds the module beside the program (or one folder up, for tests in the build tree), or
// where it is installed relative to the program; loads it once.
const Module& LoadModule() {
  // The search runs once even when threads arrive together. A failure is remembered too, so a
  // module installed later is found only after a restart.
  static const Module module = [] {
    Module loaded;
    std::error_code ec;
    for (const std::filesystem::path& place : CompanionFolders(KESTRAVA_MODULE_DIR)) {
      const std::filesystem::path path = place / "kestrava-spooler.so";
      if (!std::filesystem::exists(path, ec)) continue;
      // The handle is not closed, since the function pointers taken from it must stay valid until
      // the process ends.
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        loaded.problem = dlerror();
        continue;
      }
      loaded.start = reinterpret_cast<KestravaSpoolStart>(dlsym(handle, kKestravaSpoolStartName));
      loaded.write = reinterpret_cast<KestravaSpoolWrite>(dlsym(handle, kKestravaSpoolWriteName));
      loaded.finish =
          reinterpret_cast<KestravaSpoolFinish>(dlsym(handle, kKestravaSpoolFinishName));
      loaded.ask = reinterpret_cast<KestravaSpoolAsk>(dlsym(handle, kKestravaSpoolAskName));
      loaded.list = reinterpret_cast<KestravaSpoolList>(dlsym(handle, kKestravaSpoolListName));
      if (loaded.start && loaded.write && loaded.finish && loaded.ask && loaded.list) return loaded;
      loaded.problem = Translated("{1} is not Kestrava's spooler module", path.string());
    }
    if (loaded.problem.empty()) {
      loaded.problem =
          Translated("Kestrava's spooler module (kestrava-spooler.so) is not installed");
    }
    // A file with only some of the functions may have left `start` set; clearing it keeps callers
    // from using half a module.
    loaded.start = nullptr;
    return loaded;
  }();
  return module;
}

// With a null job, HandOver fails at once and FailureReason gives the refusal passed to the
// constructor.
class QueueTarget final : public PortTarget {
 public:
  QueueTarget(const Module& module, KestravaSpoolJob* job, std::string refusal)
      : module_(module), job_(job), reason_(std::move(refusal)) {}
  QueueTarget(const QueueTarget&) = delete;
  QueueTarget& operator=(const QueueTarget&) = delete;
  ~QueueTarget() override { Release(); }

  bool IsCharacterDevice() const override { return false; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    if (!job_) return false;
    return module_.write(job_, bytes.data(), bytes.size(), reason_buffer_.data(),
                         reason_buffer_.size()) == kKestravaSpoolOk ||
           Failed();
  }

  bool Release() override {
    if (!job_) return reason_.empty();
    // The member is emptied before the job is finished, so the destructor cannot finish it again
    // after an explicit Release.
    KestravaSpoolJob* job = std::exchange(job_, nullptr);
    return module_.finish(job, reason_buffer_.data(), reason_buffer_.size()) == kKestravaSpoolOk ||
           Failed();
  }

  std::string FailureReason() const override { return reason_; }

 private:
  // Returns false so that `status == ok || Failed()` both records the reason and gives the caller
  // its result.
  bool Failed() {
    reason_ = reason_buffer_.data();
    return false;
  }

  const Module& module_;
  KestravaSpoolJob* job_;
  std::string reason_;
  std::array<char, 512> reason_buffer_{};
};

}  // namespace

OpenedTarget OpenQueueTarget(const PrintQueue& queue) {
  OpenedTarget opened{nullptr, {PrintQueueName(queue), {}}};
  const Module& module = LoadModule();
  if (!module.start) {
    opened.failure.reason = module.problem;
    return opened;
  }
  std::array<char, 512> reason{};
  KestravaSpoolJob* job = nullptr;
  const int status = module.start(queue.name.c_str(), queue.server.c_str(), kJobTitle, &job,
                                  reason.data(), reason.size());
  // Only this status yields no target. Any other refusal still makes one, carrying the reason, so
  // the failure shows at the first HandOver.
  if (status == kKestravaSpoolUnreachable) {
    opened.failure.reason = reason.data();
    return opened;
  }
  opened.target = std::make_unique<QueueTarget>(
      module, job, status == kKestravaSpoolOk ? std::string() : std::string(reason.data()));
  return opened;
}

namespace {

QueueView ViewOf(const KestravaQueueState& state) {
  QueueView view;
  view.found = true;
  view.accepting = state.accepting != 0;
  view.stopped = state.stopped != 0;
  view.processing = state.processing != 0;
  view.message = state.message;
  // Splits at whitespace: "a b" gives two reasons, and an empty text gives none.
  std::istringstream reasons(state.reasons);
  for (std::string reason; reasons >> reason;) view.reasons.push_back(reason);
  return view;
}

}  // namespace

QueueView AskQueue(const PrintQueue& queue) {
  const Module& module = LoadModule();
  QueueView missing;
  if (!module.start) {
    missing.message = module.problem;
    return missing;
  }
  KestravaQueueState state{};
  std::array<char, 512> reason{};
  if (module.ask(queue.name.c_str(), queue.server.c_str(), &state, reason.data(), reason.size()) !=
      kKestravaSpoolOk) {
    missing.message = reason.data();
    return missing;
  }
  return ViewOf(state);
}

// `problem` is written only on failure, which is how a caller tells a failed listing from a system
// without queues.
std::vector<ListedQueue> ListQueues(std::string& problem) {
  const Module& module = LoadModule();
  if (!module.start) {
    problem = module.problem;
    return {};
  }
  std::vector<KestravaQueueState> states(256);
  std::size_t count = 0;
  std::array<char, 512> reason{};
  if (module.list(states.data(), states.size(), &count, reason.data(), reason.size()) !=
      kKestravaSpoolOk) {
    problem = reason.data();
    return {};
  }
  std::vector<ListedQueue> queues;
  for (std::size_t i = 0; i < count; ++i) {
    queues.push_back({states[i].name, ViewOf(states[i]), states[i].is_default != 0});
  }
  return queues;
}

}  // namespace kestrava
