#include "platform/terminal.h"

#include <unistd.h>

namespace veldrin::platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }
bool StdinIsTerminal() { return IsTerminal(STDIN_FILENO); }
bool StdoutIsTerminal() { return IsTerminal(STDOUT_FILENO); }
bool StderrIsTerminal() { return IsTerminal(STDERR_FILENO); }

unsigned ConsoleCodePage() { return 65001; }

}  // namespace veldrin::platform
