#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "util/error.h"

namespace veldrin::computer {

/// Where a destructive command asks its question: whether standard input is a terminal, and one
/// line of it.
class Console {
 public:
  virtual ~Console() = default;
  virtual bool InputIsTerminal() const = 0;
  /// One line without its end; empty at the end of the input or on a read failure.
  virtual std::string ReadLine() = 0;
};

/// The process's standard input.
Console& StdConsole();

/// Asks the question on `err` and proceeds only on a first word of exactly "y" or "Y"; any other
/// answer is the error "aborted". Without a terminal it refuses at once and reads nothing.
util::Status Confirm(Console& console, std::ostream& err, const std::string& question);

}  // namespace veldrin::computer
