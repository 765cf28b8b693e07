#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrava {

// Why something could not be done: what was tried, as the operator named it ("LPT1
// (/dev/lp0)", a file's name), and the system's own words for what went wrong, already in the
// operator's language. Which notice or exit status goes with it is the front-end's choice.
struct Failure {
  std::string where;
  std::string reason;
  bool operator==(const Failure&) const = default;
};

// The error side of a Result, kept apart so that a result whose value and error have the same
// type still says which one it holds.
template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

// Returns a failure for what the caller then names: the system's words alone.
inline Unexpected<Failure> Fail(std::string reason) { return {Failure{{}, std::move(reason)}}; }

// A value, or why there is none. Every function that can fail returns one, so that a failure
// can be dropped only by saying so.
template <class T, class E = Failure>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Unexpected<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(state_); }
  E& error() { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// Success, or why not.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F>
  Result(Unexpected<F> failure) : error_(std::move(failure.error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  const E& error() const { return error_; }
  E& error() { return error_; }

 private:
  E error_{};
  bool ok_ = true;
};

}  // namespace kestrava
