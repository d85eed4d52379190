// The command line of results-server.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "results_server/server.h"

namespace results_server {

class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  enum class Action { Serve, InitDemo, Help };
  Action action = Action::Serve;
  ServerOptions options;
  std::string demoPath;
};

// Raises OptionError with a message for the operator on an unknown option, a missing or bad
// value, or a missing database.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText();

}  // namespace results_server
