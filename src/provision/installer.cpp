/*
 * Keeps a process-wide table of agent installers by name, filled by RegisterInstaller and read by
 * LookupInstaller and InstallerNames. They share one mutex, held exclusively for writing and
 * shared for reading.
 */
#include "provision/installer.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace veldrin::provision {
namespace {

struct Registry {
  std::shared_mutex mu;
  // std::map keeps its keys in byte order, which is the order the names are listed in.
  std::map<std::string, std::shared_ptr<AgentInstaller>> installers;
};

Registry& TheRegistry() {
  // Built on first use, so a registration during static initialization already finds it.
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterInstaller(std::shared_ptr<AgentInstaller> installer) {
  if (!installer) return;
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mu);
  std::string name = installer->Name();
  r.installers[std::move(name)] = std::move(installer);
}

std::shared_ptr<AgentInstaller> LookupInstaller(const std::string& name) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mu);
  auto it = r.installers.find(name);
  // The returned shared pointer keeps the installer alive even if it is replaced later.
  return it == r.installers.end() ? nullptr : it->second;
}

std::vector<std::string> InstallerNames() {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mu);
  std::vector<std::string> names;
  names.reserve(r.installers.size());
  for (const auto& [name, installer] : r.installers) names.push_back(name);
  return names;
}

}  // namespace veldrin::provision
