// Exception types that stand in for the runtime library's own. The web framework's error page
// names an exception by its class name, so every type says which it is.
#pragma once

#include <stdexcept>
#include <string>

namespace rtl {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* className() const noexcept { return "Exception"; }
};

// A text that does not convert to a number, date or time.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* className() const noexcept override { return "EConvertError"; }
};

// A file that cannot be opened (a missing template, for example).
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
  const char* className() const noexcept override { return "EFOpenError"; }
};

// A malformed text that a parser rejects.
class EParserError : public Exception {
 public:
  using Exception::Exception;
  const char* className() const noexcept override { return "EParserError"; }
};

}  // namespace rtl
