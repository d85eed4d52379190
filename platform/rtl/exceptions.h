// Exception types that stand in for the runtime library's own. The web framework's error page
// names an exception by its class name, so every type says which it is.
#pragma once

#include <cerrno>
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

// A file or socket that cannot be opened because the process or the system has no descriptor
// left (EMFILE, ENFILE): nothing is wrong with the request, which may succeed a moment later.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
  const char* className() const noexcept override { return "EOutOfResources"; }
};

// True for the errors of an open, socket or accept that mean no descriptor was left.
inline bool IsDescriptorShortage(int error) {
  return error == EMFILE || error == ENFILE;
}

// A malformed text that a parser rejects.
class EParserError : public Exception {
 public:
  using Exception::Exception;
  const char* className() const noexcept override { return "EParserError"; }
};

}  // namespace rtl
