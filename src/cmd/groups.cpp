/*
 * Recomputes the hidden flag of each session subcommand from GuardCommand; a tree built without
 * that group is left alone.
 */
#include "cmd/groups.h"

#include "client/guards.h"

namespace veldrin::cmd {

void HideDisallowedSessionCommands(cli::Command& root) {
  cli::Command* session = root.Lookup({"session"});
  if (session == nullptr) return;
  for (cli::Command* sub : session->Commands()) sub->hidden = !client::GuardCommand(sub->Name());
}

}  // namespace veldrin::cmd
