#pragma once

#include <cstddef>

namespace veldrin::platform {

/// True when the descriptor is an interactive terminal. A character device that is no terminal,
/// such as /dev/null under cron or CI, is not one.
bool IsTerminal(int fd);
bool StdinIsTerminal();
bool StdoutIsTerminal();
bool StderrIsTerminal();

/// When standard output is a pipe, asks for a pipe buffer of `bytes` so that a large output wakes
/// its reader less often; a refusal (a system limit, not a pipe) changes nothing.
void GrowStdoutPipe(size_t bytes);

/// The console's code page; the Windows console's UTF-8 page (65001) is what POSIX terminals speak.
unsigned ConsoleCodePage();

}  // namespace veldrin::platform
