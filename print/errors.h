#pragma once

#include <stdexcept>
#include <string>

namespace kestrava {

// The tool's own error kind: it carries a message meant for the operator.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that should have been a number was not one.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kestrava
