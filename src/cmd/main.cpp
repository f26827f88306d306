/*
 * Registers the build information, the commands, the installers and the catalog hooks, then hands
 * the words to RunEntry and returns its status. Registration must come first, because RunEntry
 * reads the build information and builds its command tree from the registry.
 */
#include <iostream>
#include <string>
#include <vector>

#include "agents/lookups.h"
#include "cmd/registry.h"
#include "cmd/root.h"
#include "installers/registration.h"
#include "platform/system.h"
#include "shell/build_info.h"

int main(int argc, char** argv) {
  veldrin::platform::IgnoreFileSizeLimitSignal();
  veldrin::shell::RegisterBuildInfo(veldrin::shell::PublicEdition());
  veldrin::cmd::RegisterClientCommands();
  veldrin::installers::RegisterAgentInstallers();
  veldrin::agents::InstallCatalogHooks();
  std::ios::sync_with_stdio(true);
  const std::vector<std::string> words(argv + 1, argv + argc);
  const int status = veldrin::cmd::RunEntry(words, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
