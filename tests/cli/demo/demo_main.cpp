// A tiny program on the command framework, for the tests that run real shells against it.

#include <iostream>
#include <memory>

#include "cli/command.h"

namespace {

using veldrin::cli::Args;
using veldrin::cli::Command;
using veldrin::cli::RunContext;

Command* Leaf(Command& parent, const std::string& use, const std::string& short_desc) {
  Command* cmd = parent.AddCommand(std::make_unique<Command>(use, short_desc));
  cmd->run = [](Command& c, const Args& args, const RunContext&) -> veldrin::util::Status {
    c.OutOrStdout() << "ran " << c.CommandPath() << " with " << args.size() << " word(s)\n";
    return {};
  };
  return cmd;
}

}  // namespace

int main(int argc, char** argv) {
  Command root("clidemo", "A small command tree");
  root.PersistentFlags().String("token", "t", "", "access token");
  root.PersistentFlags().Bool("insecure", "", false, "skip TLS verification");
  // Completion must not run what a command line would run.
  root.OnInitialize([](const RunContext&) { std::cerr << "initializer ran\n"; });

  Command* session = root.AddCommand(std::make_unique<Command>("session", "Manage sessions"));
  session->PersistentFlags().String("project", "p", "", "project id");
  Leaf(*session, "list", "List sessions")->Flags().Int("limit", "l", 10, "most sessions to list");
  Leaf(*session, "logs", "Show session logs");
  Leaf(root, "serve", "Serve the API")->Flags().Int("port", "", 8080, "port to listen on");
  Leaf(root, "secret", "Not for users")->hidden = true;

  root.InitDefaultCommands();
  const auto status = root.Execute(Args(argv + 1, argv + argc));
  if (!status) {
    std::cerr << "Error: " << status.error().Text() << "\n";
    return 1;
  }
  return 0;
}
