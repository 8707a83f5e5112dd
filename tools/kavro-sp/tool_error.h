// The one way kavro-sp reports a failure: a single line for standard error
// and whether the user asked for something impossible (a usage error) or
// asked for something the input or the file system would not give.
#pragma once

#include <stdexcept>
#include <string>

namespace kavro_sp {

enum class ErrorKind {
  Failure,  // bad input, bad value, unreadable or unwritable file
  Usage,    // the command line itself is wrong
};

class ToolError : public std::runtime_error {
 public:
  ToolError(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  explicit ToolError(const std::string& message) : ToolError(ErrorKind::Failure, message) {}

  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace kavro_sp
