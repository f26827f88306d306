#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/clock.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::agents {

/// Set for the studio child: the product it was started from, always "veldrin".
inline constexpr const char* kStudioProductVar = "VELDRIN_STUDIO_CLIENT";
inline constexpr const char* kStudioProductWord = "veldrin";
/// Set for the studio child: the signed-in user's platform API key (not for information requests).
inline constexpr const char* kStudioAPIKeyVar = "VELDRIN_STUDIO_API_KEY";
/// Set for the studio child to the platform's web URL, only while the trigger is set and not empty.
inline constexpr const char* kStudioWebURLVar = "VELDRIN_STUDIO_WEB_URL";
inline constexpr const char* kStudioWebURLTriggerVar = "VELDRIN_STUDIO_PASS_WEB_URL";
/// The component's own information option, beside -V, -h, -v and --help.
inline constexpr const char* kStudioInfoOption = "--studio-version";

/// The `studio` command: every word after it goes to the component unparsed, but for a first
/// "reset" or "upgrade".
std::unique_ptr<cli::Command> NewStudioCommand();

/// Installs the component when missing, starts its background update check, fetches the key
/// (not for information requests) and runs the component. A child that ends with a non-zero
/// status ends the process with that status at once; errors come back.
util::Status RunStudio(const util::Context& ctx, const platform::Clock& clock,
                       const std::vector<std::string>& args);

/// True when an argument anywhere is -V, -h, -v, --help or the component's information option.
bool IsStudioInfoRequest(const std::vector<std::string>& args);

/// The key for the child: the sign-in guards, then the platform's API key within 20 seconds;
/// an empty key is an error.
util::Result<std::string> StudioAPIKey(const util::Context& ctx, const platform::Clock& clock);

/// Runs the component in the client's own process group, with the standard streams shared, and
/// waits for it; meanwhile an interrupt typed at the terminal reaches the child alone. Returns the
/// child's exit code (kNoExitCode when a signal ended it).
util::Result<int> RunStudioChild(const util::Context& ctx, const std::string& exe,
                                 const std::vector<std::string>& args, const std::string& key);

/// The client's environment with the product word, the key when not empty, and the web URL when
/// its trigger is set.
std::vector<std::string> StudioChildEnv(const std::string& key);

/// `studio reset`: removes the component's vendor folder (under its install lock); no argument.
util::Status ResetStudioComponent(const util::Context& ctx, const std::vector<std::string>& args);
/// `studio upgrade`: reinstalls the latest version, with notices on standard error; no argument.
util::Status UpgradeStudioComponent(const util::Context& ctx, const std::vector<std::string>& args);

/// What `studio --help` adds after the component's own help.
void PrintStudioHelpAddendum(std::ostream& out);

}  // namespace veldrin::agents
