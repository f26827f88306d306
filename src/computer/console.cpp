#include "computer/console.h"

#include <iostream>
#include <sstream>

#include "platform/terminal.h"

namespace veldrin::computer {
namespace {

class StdinConsole final : public Console {
 public:
  bool InputIsTerminal() const override { return platform::StdinIsTerminal(); }
  std::string ReadLine() override {
    std::string line;
    if (!std::getline(std::cin, line)) return "";
    return line;
  }
};

}  // namespace

Console& StdConsole() {
  static StdinConsole console;
  return console;
}

util::Status Confirm(Console& console, std::ostream& err, const std::string& question) {
  if (!console.InputIsTerminal()) {
    return util::Failf("standard input is not a terminal: pass --yes to confirm");
  }
  err << question << " [y/N] " << std::flush;
  std::istringstream words(console.ReadLine());
  std::string answer;
  words >> answer;
  if (answer != "y" && answer != "Y") return util::Failf("aborted");
  return {};
}

}  // namespace veldrin::computer
