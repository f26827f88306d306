/*
 * Tells whether descriptors are terminals and asks for a larger pipe behind standard output.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace veldrin::platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void GrowStdoutPipe(size_t bytes) {
  struct stat st {};
  // F_SETPIPE_SZ takes an int, so a size above INT_MAX is turned away before the cast could change
  // its value.
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode) || bytes > INT_MAX) return;
  (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(bytes));
}

bool StdinIsTerminal() { return IsTerminal(STDIN_FILENO); }
bool StdoutIsTerminal() { return IsTerminal(STDOUT_FILENO); }
bool StderrIsTerminal() { return IsTerminal(STDERR_FILENO); }

unsigned ConsoleCodePage() { return 65001; }

}  // namespace veldrin::platform
