#include "network/network_lookup.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <csignal>

#include <pthread.h>
#endif

#include "i18n/translation.h"

namespace kestrava {
namespace {

struct Lookup {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  bool abandoned = false;
  int error = 0;
  AddressList addresses;
};

#ifndef _WIN32
// Blocks every signal on this thread, and on the threads it starts meanwhile, for as long as it
// lives: a thread that cannot be started leaves the mask as it was too.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};
#else
// Windows delivers no signals to threads: there is nothing to block.
struct SignalsBlocked {
  SignalsBlocked() {}
};
#endif

addrinfo Hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  return hints;
}

std::string ResolverReason(int error) {
  if (error == EAI_NONAME) return Translated("unknown host");
#ifdef EAI_NODATA
  if (error == EAI_NODATA) return Translated("unknown host");
#endif
  if (error == EAI_AGAIN) return Translated("the name could not be looked up now");
  return gai_strerror(error);
}

}  // namespace

Result<AddressList, ReachFailure> LookUp(const NetworkPrinter& printer,
                                         std::chrono::steady_clock::time_point deadline,
                                         const volatile int* stop) {
  const std::string service = std::to_string(printer.port);
  // An address needs no resolver, and no thread.
  const addrinfo numeric = Hints(AI_NUMERICHOST | AI_NUMERICSERV);
  addrinfo* addresses = nullptr;
  if (getaddrinfo(printer.host.c_str(), service.c_str(), &numeric, &addresses) == 0) {
    return AddressList(addresses);
  }

  auto lookup = std::make_shared<Lookup>();
  {
    // The thread takes no signal: one meant to stop the pass must interrupt the pass's own
    // waits, and this thread may outlive the lookup's deadline, blocked in the resolver.
    const SignalsBlocked blocked;
    std::thread([lookup, host = printer.host, service] {
      const addrinfo hints = Hints(AI_NUMERICSERV);
      addrinfo* found = nullptr;
      const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      // Freed here when the pass no longer waits for it.
      AddressList owned(found);
      const std::lock_guard<std::mutex> lock(lookup->mutex);
      if (!lookup->abandoned) {
        lookup->error = error;
        lookup->addresses = std::move(owned);
      }
      lookup->done = true;
      lookup->done_changed.notify_all();
    }).detach();
  }

  std::unique_lock<std::mutex> lock(lookup->mutex);
  // Waited for in short steps, so that a signal that stops the pass is noticed here as well.
  const auto step = std::chrono::milliseconds(100);
  const auto stopped = [stop] { return stop && *stop != 0; };
  while (!lookup->done && std::chrono::steady_clock::now() < deadline && !stopped()) {
    lookup->done_changed.wait_until(lock,
                                    std::min(deadline, std::chrono::steady_clock::now() + step));
  }
  if (!lookup->done) {
    lookup->abandoned = true;
    if (stopped()) return Unexpected{ReachFailure{{}, true}};
    return Unexpected{ReachFailure{Translated("the name lookup of {1} timed out", printer.host)}};
  }
  if (lookup->error != 0) return Unexpected{ReachFailure{ResolverReason(lookup->error)}};
  return std::move(lookup->addresses);
}

}  // namespace kestrava
