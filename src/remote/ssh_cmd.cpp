#include "remote/ssh_cmd.h"

#include <fmt/format.h>

#include <regex>

#include "net/proxy_dialer.h"
#include "platform/process.h"
#include "remote/fs_names.h"
#include "remote/ready_check.h"
#include "remote/ssh_keys.h"
#include "remote/ssh_names.h"
#include "settings/log.h"

namespace veldrin::remote {
namespace {

// ssh's own exit status when it could not connect or sign in.
constexpr int kSSHFailureStatus = 255;

// A host name, an IPv4 address or a bracketed IPv6 address, with an optional port: nothing that a
// command interpreter or ssh's own expansion would read as more than an address.
const std::regex& ProxyAddressPattern() {
  static const std::regex pattern(
      R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)(:[0-9]{1,5})?$)");
  return pattern;
}

std::string KeyPathOr(const std::string& key_path) {
  return key_path.empty() ? SSHKeyPath() : key_path;
}

util::Result<std::string> EnsureKeyWithNotice(const std::string& key_path, std::ostream& err) {
  VELDRIN_TRY_ASSIGN(const EnsuredKey key, EnsureSSHKeyAt(key_path));
  if (key.created) err << fmt::format("Created the SSH key pair {}", key_path) << "\n";
  return key.line;
}

util::Result<std::string> ChooseInstance(const util::Context& ctx, const SSHIo& io,
                                         const std::string& id) {
  if (!id.empty()) return id;
  return instances::EnsureInstanceRunning(ctx, io.wait);
}

}  // namespace

util::Status RunComputerSSHKey(const SSHIo& io, const SSHKeyOptions& options) {
  const std::string key_path = KeyPathOr(options.key_path);
  VELDRIN_TRY_ASSIGN(const std::string line, EnsureKeyWithNotice(key_path, *io.err));
  *io.out << line << "\n";
  return {};
}

std::string RemoteHomeDir(std::string_view user) {
  return user == "root" ? std::string("/root") : "/home/" + std::string(user);
}

util::Status InstallAuthorizedKey(RPCCaller& fs, std::ostream& err, const std::string& instance_id,
                                  std::string_view user, const std::string& line) {
  const std::string home = RemoteHomeDir(user);
  const std::string ssh_dir = home + "/.ssh";
  const std::string keys_file = home + std::string(kAuthorizedKeysSuffix);

  std::string existing;
  auto read = fs.Call(fs_names::kRead,
                      {{fs_names::kPathKey, keys_file}, {fs_names::kEncodingKey, fs_names::kUtf8}});
  if (read && !read->empty()) {
    const auto parsed = instances::Json::parse(*read, nullptr, false);
    if (parsed.is_object()) {
      const auto content = parsed.find(fs_names::kContentKey);
      if (content != parsed.end() && content->is_string()) existing = content->get<std::string>();
    }
  }
  if (existing.find(KeyIdentity(line)) != std::string::npos) return {};

  err << fmt::format("Installing the SSH key on instance {}...", instance_id) << "\n";
  // A folder that exists already fails on some file services; the append tells what matters.
  (void)fs.Call(fs_names::kMkdir, {{fs_names::kPathKey, ssh_dir}, {fs_names::kRecursiveKey, true}});
  if (auto appended = fs.Call(fs_names::kWrite, {{fs_names::kPathKey, keys_file},
                                                 {fs_names::kContentKey, line + "\n"},
                                                 {fs_names::kEncodingKey, fs_names::kUtf8},
                                                 {fs_names::kCreateParentsKey, true},
                                                 {fs_names::kAppendKey, true}});
      !appended) {
    return util::Wrap(appended.error(), "append to " + keys_file);
  }
  return {};
}

util::Status RunComputerSSHSetup(const util::Context& ctx, const SSHIo& io,
                                 const SSHSetupOptions& options, const FsDial& dial) {
  VELDRIN_TRY_ASSIGN(const std::string id, ChooseInstance(ctx, io, options.id));
  const std::string key_path = KeyPathOr(options.key_path);
  auto line = EnsureKeyWithNotice(key_path, *io.err);
  if (!line) return util::Wrap(line.error(), "prepare the local SSH key");
  if (auto parsed = ParseAuthorizedKey(*line); !parsed) {
    return util::Wrap(parsed.error(), "read the local public key");
  }
  const auto install = [&]() -> util::Status {
    auto channel = dial(ctx, id);
    if (!channel) return util::Wrap(channel.error(), "connect to the instance's files");
    return RunOnFsChannel(*channel, [&](RPCCaller& fs) {
      return InstallAuthorizedKey(fs, *io.err, id, options.user, *line);
    });
  };
  if (auto installed = install(); !installed) {
    return util::Wrap(installed.error(), "install the SSH key");
  }
  *io.err << fmt::format("The SSH key is installed on instance {}.", id) << "\n";
  return {};
}

util::Result<std::vector<std::string>> SSHArguments(const std::string& key_path,
                                                    const std::string& user,
                                                    const std::string& address, int port,
                                                    std::string_view proxy) {
  std::vector<std::string> args = {"-i",
                                   key_path,
                                   "-o",
                                   std::string(kSSHHostKeyOption),
                                   "-p",
                                   std::to_string(port),
                                   fmt::format("{}@{}", user, address)};
  if (proxy.empty()) return args;
  std::string option;
  if (net::IsSocksProxy(proxy)) {
    const std::string proxy_address = net::StripProxyScheme(proxy);
    if (!std::regex_match(proxy_address, ProxyAddressPattern())) {
      // The address may carry the proxy's password: it never reaches the message in the clear.
      return util::Failf("the SOCKS proxy address {} cannot be handed to ssh",
                         net::MaskProxyPassword(proxy_address));
    }
    option = fmt::format(fmt::runtime(kSSHSocksProxyFormat), proxy_address);
  } else if (net::IsHTTPProxyURL(proxy)) {
    const std::string proxy_address = net::StripHTTPProxyScheme(proxy);
    if (!std::regex_match(proxy_address, ProxyAddressPattern())) {
      return util::Failf("the HTTP proxy address {} cannot be handed to ssh",
                         net::MaskProxyPassword(proxy_address));
    }
    option = fmt::format(fmt::runtime(kSSHHTTPProxyFormat), proxy_address);
  } else {
    return args;
  }
  args.insert(args.begin(), {"-o", option});
  return args;
}

util::Status RunComputerSSH(const util::Context& ctx, const SSHIo& io, const SSHOptions& options) {
  VELDRIN_TRY_ASSIGN(const std::string id, ChooseInstance(ctx, io, options.id));
  VELDRIN_TRY(CheckInstanceReady(ctx, id));
  const std::string key_path = KeyPathOr(options.key_path);
  if (auto key = EnsureKeyWithNotice(key_path, *io.err); !key) {
    settings::Debugf("ssh key: {}", key.error().Text());
    return util::Failf("the local SSH key for instance {} cannot be prepared", id);
  }

  auto summaries = instances::ListInstanceSummaries(ctx);
  if (!summaries) return util::Wrap(summaries.error(), "list the instances");
  std::string address;
  for (const instances::InstanceSummary& summary : *summaries) {
    if (summary.id == id) {
      address = summary.eip_address;
      break;
    }
  }
  if (address.empty()) return util::Failf("instance {} has no public address", id);

  VELDRIN_TRY_ASSIGN(std::vector<std::string> args,
                     SSHArguments(key_path, options.user, address, options.port, options.proxy));
  platform::SpawnOptions spawn;
  spawn.program = "ssh";
  spawn.args = std::move(args);
  // ssh reads the terminal: it stays in the terminal's foreground group with the client.
  spawn.new_process_group = false;
  VELDRIN_TRY_ASSIGN(platform::ChildProcess child, platform::ChildProcess::Spawn(spawn));
  VELDRIN_TRY_ASSIGN(const platform::ExitStatus status, child.WaitCopying(ctx, nullptr, nullptr));
  if (status.Success()) return {};
  if (status.signal == 0 && status.code == kSSHFailureStatus) {
    *io.err << fmt::format(
                   "ssh could not sign in to instance {0}: install the key with `veldrin computer "
                   "ssh-install {0}` and check that the instance runs",
                   id)
            << "\n";
  }
  return util::Failf("ssh: {}", status.Text());
}

}  // namespace veldrin::remote
