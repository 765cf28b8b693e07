/*
 * Prints to spooler queues, and asks about them, through a shared module opened at run time.
 * LoadModule finds the module and keeps its functions; OpenQueueTarget, AskQueue and ListQueues
 * each go through it first and fail with its problem when it is unusable. OpenQueueTarget starts a
 * job and wraps it in a QueueTarget, which takes bytes through HandOver and ends with either
 * Release, which finishes the job, or Abandon, which cancels it. The module reports by a status
 * code and a text written into the caller's buffer, which are turned into Results here.
 */
#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "spooler/queue_view.h"
#include "spooler/spooler_target.h"
#include "spooler_module/spooler_module.h"
#include "system/program_folder.h"

namespace kestrava {
namespace {

// The module's entry points. A null `start` marks the whole module as unusable, and `problem` then
// says why; callers test nothing else.
struct Module {
  KestravaSpoolStart start = nullptr;
  KestravaSpoolWrite write = nullptr;
  KestravaSpoolFinish finish = nullptr;
  KestravaSpoolCancel cancel = nullptr;
  KestravaSpoolAsk ask = nullptr;
  KestravaSpoolList list = nullptr;
  std::string problem;
};

// Finds the module beside the program (or one folder up, for tests in the build tree), or
// where it is installed relative to the program; loads it once.
const Module& LoadModule() {
  // Initialising a static runs once, even with several threads calling. A failure is kept as well,
  // so a module installed later is not seen until the program restarts.
  static const Module module = [] {
    Module loaded;
    std::error_code ec;
    for (const std::filesystem::path& place : CompanionFolders(KESTRAVA_MODULE_DIR)) {
      const std::filesystem::path path = place / "kestrava-spooler.so";
      // With `ec` given, a folder that cannot be examined counts as one without the module instead
      // of throwing.
      if (!std::filesystem::exists(path, ec)) continue;
      // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the load
      // and not a later call in the middle of a job. RTLD_LOCAL keeps its symbols from serving
      // libraries loaded later.
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        loaded.problem = dlerror();
        // The search goes on after a bad candidate, so a good one in a later folder still wins; if
        // none does, the last problem found is reported.
        continue;
      }
      loaded.start = reinterpret_cast<KestravaSpoolStart>(dlsym(handle, kKestravaSpoolStartName));
      loaded.write = reinterpret_cast<KestravaSpoolWrite>(dlsym(handle, kKestravaSpoolWriteName));
      loaded.finish =
          reinterpret_cast<KestravaSpoolFinish>(dlsym(handle, kKestravaSpoolFinishName));
      loaded.cancel =
          reinterpret_cast<KestravaSpoolCancel>(dlsym(handle, kKestravaSpoolCancelName));
      loaded.ask = reinterpret_cast<KestravaSpoolAsk>(dlsym(handle, kKestravaSpoolAskName));
      loaded.list = reinterpret_cast<KestravaSpoolList>(dlsym(handle, kKestravaSpoolListName));
      if (loaded.start && loaded.write && loaded.finish && loaded.cancel && loaded.ask &&
          loaded.list) {
        return loaded;
      }
      loaded.problem = Translated("{1} is not Kestrava's spooler module", path.string());
    }
    if (loaded.problem.empty()) {
      loaded.problem =
          Translated("Kestrava's spooler module (kestrava-spooler.so) is not installed");
    }
    // A rejected module may have filled in `start`, which would make it look usable to the
    // callers.
    loaded.start = nullptr;
    return loaded;
  }();
  return module;
}

// Passes the flag of an interrupted pass along with the time limits, so the module can notice a
// signal while it waits.
KestravaSpoolLimits LimitsOf(const SpoolerTimeouts& timeouts) {
  return {static_cast<int>(timeouts.answer.count()), static_cast<int>(timeouts.progress.count()),
          PassInterruptedFlag()};
}

// Why a call of the module failed, as the pass names it.
std::string ReasonOf(int status, const std::array<char, 512>& reason, bool opening) {
  if (status == kKestravaSpoolInterrupted) {
    return opening ? InterruptedBeforeOpening() : InterruptedWhilePrinting();
  }
  // Read up to the terminating zero; the callers' buffers start zeroed, so an unwritten one gives
  // an empty text.
  return reason.data();
}

// Owns one spooler job. `job_` is null when the spooler refused the job and once the job has been
// finished or cancelled, so no job is ended twice. Destroying the target cancels a job still open.
class QueueTarget final : public PortTarget {
 public:
  QueueTarget(const Module& module, KestravaSpoolJob* job, std::string refusal)
      : module_(module), job_(job), refusal_(std::move(refusal)) {}
  QueueTarget(const QueueTarget&) = delete;
  QueueTarget& operator=(const QueueTarget&) = delete;
  ~QueueTarget() override { static_cast<void>(Abandon()); }

  bool IsCharacterDevice() const override { return false; }

  Result<void> HandOver(std::span<const unsigned char> bytes) override {
    if (!job_) return Fail(refusal_);
    const int status =
        module_.write(job_, bytes.data(), bytes.size(), buffer_.data(), buffer_.size());
    // The job stays open after a failed write, so that Abandon or the destructor can still cancel
    // it.
    if (status != kKestravaSpoolOk) return Fail(ReasonOf(status, buffer_, false));
    return {};
  }

  Result<void> Release() override {
    // Without a job, a refusal is reported again here, which matters for a pass that handed over
    // no bytes; with no refusal there is nothing left to finish.
    if (!job_) {
      if (refusal_.empty()) return {};
      return Fail(refusal_);
    }
    KestravaSpoolAccepted accepted{};
    const int status =
        module_.finish(std::exchange(job_, nullptr), &accepted, buffer_.data(), buffer_.size());
    if (status != kKestravaSpoolOk) return Fail(ReasonOf(status, buffer_, false));
    // The spooler has accepted the job but its queue is stopped: Release still succeeds, and Held
    // tells the caller about the waiting job.
    if (accepted.queue_stopped) held_ = HeldJob{{}, accepted.job};
    return {};
  }

  std::optional<HeldJob> Held() const override { return held_; }

  Result<void> Abandon() override {
    if (!job_) return {};
    std::array<char, 512> left{};
    if (module_.cancel(std::exchange(job_, nullptr), left.data(), left.size()) !=
        kKestravaSpoolOk) {
      return Fail(left.data());
    }
    return {};
  }

 private:
  const Module& module_;
  KestravaSpoolJob* job_;
  // Why the spooler refused the job at its start; the pass learns it at its first hand-over.
  std::string refusal_;
  std::array<char, 512> buffer_{};
  std::optional<HeldJob> held_;
};

}  // namespace

OpenedTarget OpenQueueTarget(const PrintQueue& queue, const SpoolerTimeouts& timeouts) {
  const std::string where = PrintQueueName(queue);
  const Module& module = LoadModule();
  if (!module.start) return Named(where, Fail(module.problem));
  std::array<char, 512> reason{};
  KestravaSpoolJob* job = nullptr;
  const KestravaSpoolLimits limits = LimitsOf(timeouts);
  const int status = module.start(queue.name.c_str(), queue.server.c_str(), kJobTitle, &limits,
                                  &job, reason.data(), reason.size());
  // Only these two statuses fail the opening. Another failure still yields a target, with a null
  // job and the reason as its refusal.
  if (status == kKestravaSpoolUnreachable || status == kKestravaSpoolInterrupted) {
    return Named(where, Fail(ReasonOf(status, reason, true)));
  }
  return NamedTarget{
      std::make_unique<QueueTarget>(
          module, job, status == kKestravaSpoolOk ? std::string() : std::string(reason.data())),
      where};
}

namespace {

QueueView ViewOf(const KestravaQueueState& state) {
  QueueView view;
  view.name = state.name;
  view.accepting = state.accepting != 0;
  view.stopped = state.stopped != 0;
  view.processing = state.processing != 0;
  view.message = state.message;
  // Splits the reasons at white space: "media-empty-error offline-report" gives two entries, and
  // an empty text gives none.
  std::istringstream reasons(state.reasons);
  for (std::string reason; reasons >> reason;) view.reasons.push_back(reason);
  return view;
}

}  // namespace

Result<QueueView> AskQueue(const PrintQueue& queue, std::chrono::milliseconds answer) {
  const Module& module = LoadModule();
  if (!module.start) return Fail(module.problem);
  KestravaQueueState state{};
  std::array<char, 512> reason{};
  // Only the answer time is given, so the progress time keeps its default from SpoolerTimeouts.
  const KestravaSpoolLimits limits = LimitsOf({answer});
  if (module.ask(queue.name.c_str(), queue.server.c_str(), &limits, &state, reason.data(),
                 reason.size()) != kKestravaSpoolOk) {
    return Fail(reason.data());
  }
  return ViewOf(state);
}

Result<std::vector<ListedQueue>> ListQueues(std::chrono::milliseconds answer) {
  const Module& module = LoadModule();
  if (!module.start) return Fail(module.problem);
  std::vector<ListedQueue> queues;
  std::array<char, 512> reason{};
  const KestravaSpoolLimits limits = LimitsOf({answer});
  // A lambda without captures converts to the plain function pointer the module takes, so the
  // vector travels through `context`. Each state is copied into strings of its own and need not
  // outlast the call.
  const KestravaQueueSink keep = [](void* context, const KestravaQueueState* state) {
    static_cast<std::vector<ListedQueue>*>(context)->push_back(
        {state->name, ViewOf(*state), state->is_default != 0});
  };
  if (module.list(&limits, keep, &queues, reason.data(), reason.size()) != kKestravaSpoolOk) {
    // Queues collected before the failure are dropped, so a caller never takes a partial list for
    // a whole one.
    return Fail(reason.data());
  }
  return queues;
}

}  // namespace kestrava
