/*
 * Hands one shared installer object for each of the two agents to the provision registry, the
 * Claude one first.
 */
#include "installers/registration.h"

#include <memory>

#include "installers/claude.h"
#include "installers/opencode.h"
#include "provision/installer.h"

namespace veldrin::installers {

void RegisterAgentInstallers() {
  provision::RegisterInstaller(std::make_shared<ClaudeInstaller>());
  provision::RegisterInstaller(std::make_shared<OpencodeInstaller>());
}

}  // namespace veldrin::installers
