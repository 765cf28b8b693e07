#include "agent/receipt_ids.h"

namespace kestrava {

ReceiptIds::ReceiptIds(std::chrono::steady_clock::duration memory, std::size_t most)
    : memory_(memory), most_(most) {}

void ReceiptIds::Forget(std::chrono::steady_clock::time_point now) {
  for (auto it = order_.begin(); it != order_.end();) {
    const auto found = entries_.find(*it);
    if (found == entries_.end()) {
      it = order_.erase(it);
      continue;
    }
    const Entry& entry = *found->second;
    const bool old = !entry.running && now - entry.ended >= memory_;
    const bool past_bound = !entry.running && entries_.size() >= most_;
    if (!old && !past_bound) {
      // Ids are claimed in order, so the rest are younger; a running one is passed over.
      if (!entry.running) break;
      ++it;
      continue;
    }
    entries_.erase(found);
    it = order_.erase(it);
  }
}

ReceiptIds::Found ReceiptIds::Look(const std::string& id, bool claim,
                                   std::chrono::steady_clock::duration wait) {
  std::unique_lock lock(mutex_);
  Forget(std::chrono::steady_clock::now());
  const auto found = entries_.find(id);
  if (found == entries_.end() || (!found->second->running && !found->second->printed)) {
    if (claim) {
      entries_[id] = std::make_shared<Entry>();
      order_.push_back(id);
    }
    return {};
  }
  // Held while waiting: the map may forget the entry meanwhile.
  const std::shared_ptr<Entry> entry = found->second;
  if (!ended_.wait_for(lock, wait, [&] { return !entry->running; })) {
    return {Found::Kind::kTimedOut, {}};
  }
  return {Found::Kind::kAnswer, entry->answer};
}

void ReceiptIds::Finish(const std::string& id, bool printed, const Answer& answer) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    Entry& entry = *found->second;
    entry.running = false;
    entry.printed = printed;
    entry.answer = answer;
    entry.ended = std::chrono::steady_clock::now();
    // A pass that did not print leaves the id free for another try; those waiting for it have
    // their own hold on its answer.
    if (!printed) entries_.erase(found);
  }
  ended_.notify_all();
}

}  // namespace kestrava
