#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "instances/calls.h"
#include "instances/records.h"
#include "remote/fs_frame.h"
#include "remote/names.h"
#include "remote/rpc_caller.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::remote {

/// Where an SSH command writes and what it waits on.
struct SSHIo {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  instances::WaitEnv wait;
};

/// The local private key file; SSHKeyPath() unless a test names another.
struct SSHKeyOptions {
  std::string key_path;
};

/// Prints the local public-key line, creating the key pair first when there is none (with a
/// notice naming the private key file on the error stream).
util::Status RunComputerSSHKey(const SSHIo& io, const SSHKeyOptions& options);

/// The remote folders of a user: "/root" for root, else "/home/<user>".
std::string RemoteHomeDir(std::string_view user);

/// Adds the public-key line to the user's authorized keys on the instance unless a key of the same
/// type and data is there already: reads the file (a failed read counts as empty), makes the SSH
/// folder (its failure is ignored) and appends the line with "\n". The progress notice names the
/// instance.
util::Status InstallAuthorizedKey(RPCCaller& fs, std::ostream& err, const std::string& instance_id,
                                  std::string_view user, const std::string& line);

struct SSHSetupOptions {
  std::string id;  // empty: the running instance EnsureInstanceRunning gives
  std::string user = kDefaultInstanceUser;
  std::string key_path;
};

/// Installs the local public key for the user on the instance over its file service, opened
/// with `dial` (DialFsChannel in the product) and closed when done.
util::Status RunComputerSSHSetup(const util::Context& ctx, const SSHIo& io,
                                 const SSHSetupOptions& options, const FsDial& dial);

struct SSHOptions {
  std::string id;  // empty: the running instance EnsureInstanceRunning gives
  std::string user = kDefaultInstanceUser;
  int port = 22;
  std::string key_path;
  std::string proxy;  // the proxy setting of the client
};

/// The arguments of the ssh program: "-i" the key, "-o" the host-key option, "-p" the port and
/// "user@address"; a SOCKS or HTTP proxy setting puts "-o" and a proxy command in front. A proxy
/// address that could change what that command does is refused.
util::Result<std::vector<std::string>> SSHArguments(const std::string& key_path,
                                                    const std::string& user,
                                                    const std::string& address, int port,
                                                    std::string_view proxy);

/// Runs the system's ssh against the instance's public address with the client's streams, until
/// it ends or the context is cancelled. An exit status of 255 (ssh's own failure) adds a hint.
util::Status RunComputerSSH(const util::Context& ctx, const SSHIo& io, const SSHOptions& options);

}  // namespace veldrin::remote
