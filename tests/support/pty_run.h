#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veldrin::testing {

struct PtyStep {
  std::string wait_for;  // read the terminal until this text has appeared
  std::string send;      // then type this
};

struct PtyResult {
  int exit_code = -1;
  std::string screen;  // everything the program wrote to the terminal
  bool timed_out = false;
};

/// Runs a program on a new pseudo-terminal (standard input, output and error all on it), plays
/// the steps, then reads until the program ends.
PtyResult RunInPty(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& env,
                   const std::vector<PtyStep>& steps, int timeout_seconds = 30);

}  // namespace veldrin::testing
