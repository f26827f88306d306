#pragma once

namespace veldrin::platform {

/// While it lives, an interrupt or quit typed at the terminal does not end this process; only the
/// child sharing the terminal's process group acts on it. The previous dispositions come back on
/// destruction. Started children get every signal at its default all the same.
class IgnoreTerminalInterrupts {
 public:
  IgnoreTerminalInterrupts();
  ~IgnoreTerminalInterrupts();
  IgnoreTerminalInterrupts(const IgnoreTerminalInterrupts&) = delete;
  IgnoreTerminalInterrupts& operator=(const IgnoreTerminalInterrupts&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

}  // namespace veldrin::platform
