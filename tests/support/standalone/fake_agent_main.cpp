// A stand-in for a coding agent or the studio component, started by the binary under test. It
// appends what it saw to the file named by FAKE_AGENT_RECORD, one item a line:
//   arg <argument>     each argument, in order
//   env <NAME=value>   each environment entry, in order
//   tty <0|1> fg <0|1> whether standard input is a terminal, and whether its group has it
//   line <text>        the line read from standard input (FAKE_AGENT_READ_LINE=1), after
//                      FAKE_AGENT_PRINT=<text> was written to standard output
//   ready              after the above; a test may signal the agent from now on
//   signal <n>         each SIGINT or SIGTERM received
// Then, by its environment:
//   FAKE_AGENT_WAIT=1          waits for a SIGINT or SIGTERM before it ends
//   FAKE_AGENT_IGNORE_INT=1    a SIGINT is recorded but does not end the wait
//   FAKE_AGENT_RAISE=<n>       ends by signal n
//   FAKE_AGENT_EXIT=<n>        the exit code (0 by default)
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

extern char** environ;

namespace {

volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_terminates = 0;

void OnSignal(int sig) {
  if (sig == SIGINT) g_interrupts = g_interrupts + 1;
  if (sig == SIGTERM) g_terminates = g_terminates + 1;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

void Record(const std::string& line) {
  const std::string path = Env("FAKE_AGENT_RECORD");
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction on {};
  on.sa_handler = OnSignal;
  sigemptyset(&on.sa_mask);
  sigaction(SIGINT, &on, nullptr);
  sigaction(SIGTERM, &on, nullptr);

  for (int i = 1; i < argc; ++i) Record(std::string("arg ") + argv[i]);
  for (char** e = environ; *e != nullptr; ++e) Record(std::string("env ") + *e);
  const bool tty = isatty(0) != 0;
  const bool fg = tty && tcgetpgrp(0) == getpgrp();
  Record(std::string("tty ") + (tty ? "1" : "0") + " fg " + (fg ? "1" : "0"));
  if (const std::string text = Env("FAKE_AGENT_PRINT"); !text.empty()) {
    std::cout << text << std::endl;
  }
  if (Env("FAKE_AGENT_READ_LINE") == "1") {
    std::string line;
    std::getline(std::cin, line);
    Record("line " + line);
  }
  Record("ready");

  if (Env("FAKE_AGENT_WAIT") == "1") {
    const bool ignore_int = Env("FAKE_AGENT_IGNORE_INT") == "1";
    int seen_int = 0, seen_term = 0;
    for (;;) {
      while (seen_int < g_interrupts) Record("signal " + std::to_string(SIGINT)), ++seen_int;
      while (seen_term < g_terminates) Record("signal " + std::to_string(SIGTERM)), ++seen_term;
      if (seen_term > 0 || (seen_int > 0 && !ignore_int)) break;
      usleep(5000);
    }
  }
  if (const std::string sig = Env("FAKE_AGENT_RAISE"); !sig.empty()) {
    const int n = std::atoi(sig.c_str());
    signal(n, SIG_DFL);
    raise(n);
  }
  return std::atoi(Env("FAKE_AGENT_EXIT").c_str());
}
