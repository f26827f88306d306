#pragma once

#include <string_view>

// The fixed texts of the SSH set-up and the interactive shell, shared by the code and the tests'
// fakes of the instance.
namespace veldrin::remote {

/// The local key pair: its file name below the home folder's ".ssh" and the key's comment.
inline constexpr std::string_view kSSHKeyFileName = "veldrin_ed25519";
inline constexpr std::string_view kSSHKeyComment = "veldrin-cli";

/// Where a user's authorized keys live below their home folder on the instance.
inline constexpr std::string_view kAuthorizedKeysSuffix = "/.ssh/authorized_keys";

/// The connection option of every ssh run: a new host's key is recorded on first use and a changed
/// one is refused, never accepted silently.
inline constexpr std::string_view kSSHHostKeyOption = "StrictHostKeyChecking=accept-new";
/// The proxy options, with the checked proxy address in the slot; ssh fills in %h and %p.
inline constexpr std::string_view kSSHSocksProxyFormat = "ProxyCommand=nc -X 5 -x {} %h %p";
inline constexpr std::string_view kSSHHTTPProxyFormat = "ProxyCommand=nc -X connect -x {} %h %p";

/// The interactive shell's own terminal texts; the channel name and the other terminal methods
/// are the instance channel's (remote/names.h). The shell's terminal ends with its own method,
/// not the end method of the exec channel.
inline constexpr std::string_view kShellExitMethod = "terminal/exited";
inline constexpr std::string_view kTerminalShellKey = "shell";
/// The shell a non-root user's terminal runs: a login shell as that user.
inline constexpr std::string_view kShellTemplate = "su - {}";

}  // namespace veldrin::remote
