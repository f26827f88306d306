/*
 * Gives the command tests a ready tree whose actions record their runs instead of doing work. The
 * constructor sends the root's output into string streams, declares the flags and hooks up the
 * commands; tests then change the public members, call root.Execute and read the streams, the
 * trace and the last arguments. The expected help texts in the tests mirror the names and defaults
 * set here.
 */
#pragma once

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "util/strings.h"

namespace veldrin::cli {

/// The words in brackets, for traces: "[a,b]".
inline std::string Bracketed(const Args& words) { return "[" + util::Join(words, ",") + "]"; }

/// A small product-like tree: a root with persistent flags, a group with a persistent flag and two
/// subcommands, a leaf, a command that takes its words unparsed. Runs are recorded in `trace`.
struct TestTree {
  Command root{"veldrin", "The veldrin client", "Veldrin works with the cloud from the shell."};
  // These pointers do not own anything: the commands are handed to their parents as unique_ptr, so
  // they live as long as the root does.
  Command* version = nullptr;
  Command* session = nullptr;
  Command* list = nullptr;
  Command* logs = nullptr;
  Command* studio = nullptr;
  std::ostringstream out;
  std::ostringstream err;
  std::vector<std::string> trace;
  Args last_args;

  // The root keeps pointers to the two streams and the actions capture this, so a tree must stay
  // where it was built and not be copied or moved.
  TestTree() {
    using std::chrono::minutes;
    root.SetOut(&out);
    root.SetErr(&err);
    auto& pf = root.PersistentFlags();
    pf.String("token", "t", "", "access token");
    pf.String("output", "o", "text", "output mode");
    pf.String("proxy", "", "", "proxy URL");
    pf.DurationFlag("timeout", "", minutes(30), "request time-out");
    pf.DurationFlag("idle-timeout", "", minutes(5), "idle time-out");
    pf.Bool("insecure", "", false, "skip TLS verification");
    pf.Bool("verbose", "v", false, "more output");

    version = Add(root, "version", "Show the version");
    version->args = NoArgs();

    // Added without the helper so that it has no action, which is what makes a bare "session"
    // write help.
    session = root.AddCommand(std::make_unique<Command>("session", "Manage sessions"));
    session->aliases = {"s"};
    session->PersistentFlags().String("project", "p", "", "project id");

    list = Add(*session, "list", "List sessions");
    list->aliases = {"ls"};
    list->Flags().Int("limit", "l", 10, "most sessions to list");
    list->Flags().Bool("all", "a", false, "include finished sessions");
    list->Flags().StringSlice("tag", "", {"mine"}, "tags to match");
    logs = Add(*session, "logs", "Show session logs");

    studio = Add(root, "studio", "Open the studio");
    studio->disable_flag_parsing = true;
  }

  Command* Add(Command& parent, const std::string& use, const std::string& short_desc) {
    Command* cmd = parent.AddCommand(std::make_unique<Command>(use, short_desc));
    cmd->run = [this](Command& c, const Args& args, const RunContext&) -> util::Status {
      trace.push_back("run " + c.Name());
      last_args = args;
      return {};
    };
    return cmd;
  }

  std::string Value(const std::string& flag) {
    Flag* f = list->LookupFlag(flag);
    return f == nullptr ? "<none>" : f->ValueText();
  }
};

}  // namespace veldrin::cli
