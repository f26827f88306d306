#pragma once

namespace veldrin::installers {

/// Files the two agent installers ("claude", "opencode") in the installer registry; called once
/// at start-up, before the command line is parsed.
void RegisterAgentInstallers();

}  // namespace veldrin::installers
