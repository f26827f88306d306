#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/context.h"
#include "util/error.h"

namespace veldrin::provision {

/// An installable local agent.
class AgentInstaller {
 public:
  virtual ~AgentInstaller() = default;
  /// Makes sure the agent is installed and usable, installing or upgrading it when needed;
  /// returns the path of the executable to start.
  virtual util::Result<std::string> EnsureInstalled(const util::Context& ctx) = 0;
  /// Installs again unconditionally.
  virtual util::Status ForceInstall(const util::Context& ctx) = 0;
  /// The registry name, for example "claude".
  virtual std::string Name() const = 0;
  /// Removes the agent's vendor folder and its marker.
  virtual util::Status Reset(const util::Context& ctx) = 0;
  /// A text for the user about the agent's upgrades; may be empty.
  virtual std::string UpgradeMessage() const = 0;
};

/// Files the installer under its Name(); a second registration under a name replaces the first.
void RegisterInstaller(std::shared_ptr<AgentInstaller> installer);
/// The installer registered under exactly this name, or null.
std::shared_ptr<AgentInstaller> LookupInstaller(const std::string& name);
/// The registered names in ascending byte order.
std::vector<std::string> InstallerNames();

}  // namespace veldrin::provision
