/*
 * Decides which ports a request may name, and lists them. Names are compared by what the identify
 * callback returns for them, so two spellings of one port match. Ports given at construction
 * settle the question alone; without them, the default port and the machine's listing do, the
 * latter kept under a mutex and shared between callers.
 */
#include "agent/allowed_ports.h"

#include <utility>

#include "i18n/translation.h"
#include "print/defaults.h"

namespace kestrava {
namespace {

// How long the machine's listing is taken as it stands.
constexpr std::chrono::seconds kListingLife{5};

}  // namespace

AllowedPorts::AllowedPorts(std::vector<std::string> given, std::function<PortList()> list,
                           PortIdentifier identify)
    : given_(std::move(given)), list_(std::move(list)), identify_(std::move(identify)) {}

bool AllowedPorts::Listed(const PortList& list, const std::string& identity) const {
  for (const PortListing& port : list.ports) {
    if (identify_(port.name) == identity) return true;
  }
  return false;
}

PortList AllowedPorts::MachinePorts(bool fresh) {
  {
    const std::lock_guard lock(mutex_);
    // A listing 4 s old is returned as it is; one 5 s old is asked for again. Its age counts from
    // when the answer came, not from when it was asked for.
    if (listed_ && !fresh && std::chrono::steady_clock::now() - listed_at_ < kListingLife) {
      return *listed_;
    }
  }
  // Asked outside the lock: a spooler may take seconds to answer.
  PortList list = list_();
  const std::lock_guard lock(mutex_);
  listed_ = list;
  listed_at_ = std::chrono::steady_clock::now();
  return list;
}

bool AllowedPorts::Allows(std::string_view port) {
  const std::optional<std::string> identity = identify_(port);
  // Must come before the comparisons: two names that identify nothing would otherwise compare
  // equal as empty optionals.
  if (!identity) return false;
  if (!given_.empty()) {
    for (const std::string& allowed : given_) {
      if (identify_(allowed) == identity) return true;
    }
    return false;
  }
  if (identify_(kDefaultPortName) == identity) return true;
  // A port found in a recent listing is taken; one that is not is looked for in a new one.
  return Listed(MachinePorts(false), *identity) || Listed(MachinePorts(true), *identity);
}

PortList AllowedPorts::Listing() {
  PortList machine = MachinePorts(true);
  if (given_.empty()) {
    if (const std::optional<std::string> identity = identify_(kDefaultPortName);
        identity && !Listed(machine, *identity)) {
      machine.ports.push_back({std::string(kDefaultPortName), Translated("the default port")});
    }
    return machine;
  }
  PortList allowed;
  allowed.queues_unlisted = std::move(machine.queues_unlisted);
  for (const std::string& name : given_) {
    PortListing listing{name, Translated("allowed with --allow-port")};
    const std::optional<std::string> identity = identify_(name);
    for (const PortListing& port : machine.ports) {
      // A given name that the machine does not list, or that identifies nothing, keeps the general
      // description and is still listed.
      if (identity && identify_(port.name) == identity) listing.description = port.description;
    }
    allowed.ports.push_back(std::move(listing));
  }
  return allowed;
}

}  // namespace kestrava
