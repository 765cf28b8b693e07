#include "agent/pass_watch.h"

#include <span>
#include <utility>

namespace kestrava {
namespace {

using Clock = std::chrono::steady_clock;

// How often a stopping agent looks at its passes, and nudges those it has asked to stop.
constexpr std::chrono::milliseconds kLookEvery{100};

// A port target whose hand-overs are said to the pass's watch.
class WatchedTarget final : public PortTarget {
 public:
  WatchedTarget(std::unique_ptr<PortTarget> target, PassWatch::Watched& watched)
      : target_(std::move(target)), watched_(watched) {}
  bool IsCharacterDevice() const override { return target_->IsCharacterDevice(); }
  Result<void> HandOver(std::span<const unsigned char> bytes) override {
    Result<void> handed = target_->HandOver(bytes);
    if (handed) watched_.Moved();
    return handed;
  }
  Result<void> Release() override { return target_->Release(); }
  Result<void> Abandon() override { return target_->Abandon(); }

 private:
  std::unique_ptr<PortTarget> target_;
  PassWatch::Watched& watched_;
};

}  // namespace

PassWatch::Watched::Watched(PassWatch& watch)
    : watch_(watch), moved_(Clock::now().time_since_epoch().count()) {
  const std::lock_guard lock(watch_.mutex_);
  watch_.passes_.insert(this);
}

PassWatch::Watched::~Watched() {
  const std::lock_guard lock(watch_.mutex_);
  watch_.passes_.erase(this);
}

void PassWatch::Watched::Moved() { moved_ = Clock::now().time_since_epoch().count(); }

std::unique_ptr<PortTarget> PassWatch::Watched::Watch(std::unique_ptr<PortTarget> target) {
  return std::make_unique<WatchedTarget>(std::move(target), *this);
}

PassWatch::PassWatch(Clock::duration stall) : stall_(stall) {}

PassWatch::~PassWatch() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void PassWatch::BeginStopping(Clock::time_point cut_all) {
  const std::lock_guard lock(mutex_);
  if (cut_all_) return;
  cut_all_ = cut_all;
  watcher_ = std::thread([this] { Run(); });
}

void PassWatch::Run() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    const Clock::time_point now = Clock::now();
    // A pass is asked again at every look until it has ended: a wait it entered just after
    // one nudge is cut short by the next. Its entry goes with it, under this lock.
    for (Watched* pass : passes_) {
      const Clock::time_point moved{Clock::duration(pass->moved_.load())};
      if (now - moved >= stall_ || now >= *cut_all_) pass->stop_.Request();
    }
    changed_.wait_for(lock, kLookEvery, [this] { return ending_; });
  }
}

}  // namespace kestrava
