// How kavro-sp itself reports a failure: as the host library does (one
// sentence per problem, no value repeated), and whether the user asked for
// something impossible (a usage error) or for something the input, the
// device or the file system would not give.
#pragma once

#include <string>
#include <vector>

#include "host/host_error.h"

namespace kavro_sp {

enum class ErrorKind {
  Failure,  // bad input, bad value, unreadable or unwritable file
  Usage,    // the command line itself is wrong
};

class ToolError : public kavro_host::Error {
 public:
  ToolError(ErrorKind kind, const std::string& message) : kavro_host::Error(message), kind_(kind) {}
  explicit ToolError(const std::string& message) : ToolError(ErrorKind::Failure, message) {}
  // Several problems of one kind, reported together.
  ToolError(ErrorKind kind, std::vector<std::string> problems) : kavro_host::Error(std::move(problems)), kind_(kind) {}

  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace kavro_sp
