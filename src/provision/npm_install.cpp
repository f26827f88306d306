/*
 * Installs one npm package into a target folder by way of a new staging folder beside it.
 * NpmInstall checks the spec, clears leftovers, creates and marks the staging folder, runs npm on
 * it as a child process and, after a successful run, hands it to SwapIntoPlace. Until that point a
 * failure removes the staging folder and leaves the target as it was. The child's output feeds the
 * spinner, and the end of its error output is kept for the failure message.
 */
#include "provision/npm_install.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "provision/folder_swap.h"
#include "provision/host_probes.h"
#include "provision/layout.h"
#include "provision/output_lines.h"
#include "provision/semver.h"
#include "provision/spinner.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::provision {
namespace {

constexpr size_t kTailLimit = 400;
constexpr const char* kProjectFileName = "package.json";
// Gives npm a project root in the staging folder; npm refuses to publish a package marked private.
constexpr std::string_view kProjectFile =
    "{\n  \"name\": \"veldrin-vendor\",\n  \"private\": true\n}\n";
// Settings that would install elsewhere than the staging folder or not at all.
constexpr std::array<std::string_view, 4> kDroppedNpmVariables = {
    "NPM_CONFIG_PREFIX", "NPM_CONFIG_GLOBAL", "NPM_CONFIG_LOCATION", "NPM_CONFIG_DRY_RUN"};

void RemoveTree(const std::string& path) {
  [[maybe_unused]] auto removed = platform::RemoveTree(path);
}

// Claims a name by creating the folder, so a name already in use is noticed and another one drawn.
// The four random bytes are read as one big-endian number: 00 00 01 02 gives 258, and the folder
// is the prefix followed by "258".
util::Result<std::string> MakeStagingDir(const std::string& parent, const std::string& prefix) {
  for (int attempt = 0;; ++attempt) {
    VELDRIN_TRY_ASSIGN(const std::string bytes, platform::RandomBytes(4));
    uint32_t n = 0;
    // Without the cast, a byte such as 0xFF could be a negative char whose sign extension would
    // overwrite the bytes collected before it.
    for (char c : bytes) n = (n << 8) | static_cast<unsigned char>(c);
    std::string dir = JoinPath({parent, prefix + std::to_string(n)});
    auto made = platform::MakeDir(dir, 0700);
    if (made) return dir;
    // Any error other than a name clash ends the search at once; clashes end it after 101 names.
    if (!made.error().Is(util::ErrorKind::kAlreadyExists) || attempt >= 100) {
      return util::Fail(made.error());
    }
  }
}

// A slash is not among the allowed characters and a leading dot is refused, so a part can neither
// be ".." nor span folders.
bool NpmNamePart(std::string_view part) {
  if (part.empty() || part.front() == '.' || part.front() == '_') return false;
  for (char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                    c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

// A value from outside, quoted so that it cannot drive the terminal the message is shown on.
std::string Quoted(std::string_view value) {
  return "\"" + util::EscapeControls(value, {.quotes = true}) + "\"";
}

void CopyToStderr(std::string_view bytes) {
  [[maybe_unused]] auto written = platform::WriteAll(STDERR_FILENO, bytes);
}

}  // namespace

bool ValidNpmPackageName(std::string_view name) {
  constexpr size_t kMaxNameLength = 214;
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name.front() != '@') return NpmNamePart(name);
  // For "@scope/tool" the slash is at 6, giving the parts "scope" and "tool". A second slash would
  // land in the second part and be refused there; "@/tool" fails on its empty first part.
  const size_t slash = name.find('/');
  if (slash == std::string_view::npos) return false;
  return NpmNamePart(name.substr(1, slash - 1)) && NpmNamePart(name.substr(slash + 1));
}

util::Status CheckNpmRegistry(std::string_view registry) {
  auto url = util::ParseUrl(registry);
  const bool loopback = url && util::IsLoopbackHost(url->host);
  const bool ok = url && url->has_authority && !url->host.empty() &&
                  (url->scheme == "https" || (url->scheme == "http" && loopback));
  if (ok) return {};
  // The address may contain a user and password, so it is masked before it enters the message.
  return util::FailKind(util::ErrorKind::kInvalidArgument,
                        "the npm registry {} is not an https URL (or http on a loopback host)",
                        Quoted(util::MaskUserInfo(registry)));
}

util::Status CheckNpmVersion(std::string_view version) {
  std::string_view v = version;
  if (!v.empty() && v.front() == '@') v.remove_prefix(1);
  if (v.empty() || v == "latest") return {};
  // The emptiness test above makes front() valid here. The digit rule turns away ranges and tags
  // such as "^1.2.3", "v1.2.3" or "next" before ParseSemVer is asked.
  const bool strict =
      util::TrimSpace(v) == v && v.front() >= '0' && v.front() <= '9' && ParseSemVer(v) != nullptr;
  if (strict) return {};
  return util::FailKind(util::ErrorKind::kInvalidArgument,
                        "the version {} is not \"latest\" or a semantic version", Quoted(version));
}

util::Status CheckNpmInstallSpec(const NpmInstallSpec& spec) {
  if (!ValidNpmPackageName(spec.package)) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "install {}: {} is not a valid npm package name", spec.label,
                          Quoted(spec.package));
  }
  if (auto checked = CheckNpmRegistry(spec.registry); !checked) {
    return util::Wrap(checked.error(), "install " + spec.label);
  }
  if (auto checked = CheckNpmVersion(spec.version); !checked) {
    return util::Wrap(checked.error(), "install " + spec.label);
  }
  return {};
}

std::string PackageSpec(const std::string& package, const std::string& version) {
  std::string_view v = version;
  if (!v.empty() && v.front() == '@') v.remove_prefix(1);
  if (v.empty()) return package;
  return package + "@" + std::string(v);
}

std::vector<std::string> NpmChildEnv(const std::vector<std::string>& environment) {
  std::vector<std::string> out;
  out.reserve(environment.size());
  for (const std::string& entry : environment) {
    // npm accepts its npm_config_ variables in any letter case, so the key is upper-cased before
    // the comparison. An entry without "=" is compared whole.
    const std::string key = util::ToUpper(entry.substr(0, entry.find('=')));
    bool dropped = false;
    for (std::string_view name : kDroppedNpmVariables) dropped = dropped || key == name;
    if (!dropped) out.push_back(entry);
  }
  return out;
}

util::Status NpmInstall(const util::Context& ctx, const NpmInstallSpec& spec) {
  // Runs before anything touches the disk, so a rejected spec leaves no folder behind.
  VELDRIN_TRY(CheckNpmInstallSpec(spec));
  // Cleaning matters for the split below: "a/b/" would have an empty file name, while "a/b" gives
  // the parent "a" and the base "b". A bare name has no parent, and "." stands in for it.
  const std::filesystem::path target(CleanPath(spec.target_dir));
  const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
  const std::string base = target.filename().string();
  if (auto made = platform::MakeDirs(parent, 0755); !made) return made;
  CleanInstallLeftovers(parent, spec.staging_prefix, base, spec.staging_rule);

  // Placed beside the target, which normally keeps both on one file system, as moving a folder by
  // rename requires.
  VELDRIN_TRY_ASSIGN(const std::string staging, MakeStagingDir(parent, spec.staging_prefix));
  if (auto marked = WritePidMarker(staging); !marked) {
    RemoveTree(staging);
    return util::Fail(marked.error().Wrap("mark staging folder " + staging));
  }
  if (auto project = platform::WriteFileAtomic(JoinPath({staging, kProjectFileName}), kProjectFile,
                                               {.file_mode = 0644, .dir_mode = 0700});
      !project) {
    RemoveTree(staging);
    return project;
  }

  const std::string package_spec = PackageSpec(spec.package, spec.version);
  settings::Debugf("npm install {}: staging {}, registry {}, package {}", spec.label, staging,
                   util::MaskUserInfo(spec.registry), package_spec);
  ProgressSpinner spinner = NewSpinner(fmt::format("Installing {}", spec.label));

  platform::SpawnOptions options;
  options.program = NpmCommand().command;
  // The command line keeps its seven arguments: --ignore-scripts takes the notifier option's
  // place, and a notice npm might print then only reaches the spinner's subtitle.
  std::vector<std::string> words = {"--no-audit", "--no-fund", "--no-update-notifier"};
  if (spec.ignore_scripts) words = {"--ignore-scripts", "--no-audit", "--no-fund"};
  options.args = {"install",
                  words[0],
                  words[1],
                  words[2],
                  "--prefix=" + staging,
                  "--registry=" + spec.registry,
                  package_spec};
  // A registry address may carry a user and password; the log never shows them.
  std::vector<std::string> logged_args;
  for (const std::string& arg : options.args) logged_args.push_back(util::MaskUserInfo(arg));
  settings::Debugf("npm command: {} {}", options.program, util::Join(logged_args, " "));
  options.env = NpmChildEnv(platform::EnvironmentEntries());
  // With no input attached, a prompt from npm meets the end of input instead of waiting for an
  // answer the user was never asked for visibly.
  options.stdin_mode = platform::Stdio::kNull;
  options.stdout_mode = platform::Stdio::kPipe;
  options.stderr_mode = platform::Stdio::kPipe;

  SpinnerLineWriter lines(spinner);
  TailBuffer tail(kTailLimit);
  const bool debug = settings::Settings().debug;
  // The lambda catches the early return of VELDRIN_TRY_ASSIGN. Used directly in NpmInstall, the
  // macro would leave the function on a failed start, skipping the removal of the staging folder
  // and the spinner's final message.
  util::Result<platform::ExitStatus> ran = [&]() -> util::Result<platform::ExitStatus> {
    VELDRIN_TRY_ASSIGN(platform::ChildProcess child, platform::ChildProcess::Spawn(options));
    return child.WaitCopying(
        ctx,
        [&](std::string_view out) {
          if (debug) CopyToStderr(out);
          lines.Write(out);
        },
        [&](std::string_view err) {
          if (debug) CopyToStderr(err);
          tail.Write(err);
          lines.Write(err);
        });
  }();

  // No value means that npm could not be started or waited for; a value without success means that
  // it ran and ended badly.
  if (!ran || !ran->Success()) {
    RemoveTree(staging);
    // Asked first, because ending the context also shows up as a failed run and would otherwise be
    // reported as an npm failure.
    if (auto ended = ctx.Err(std::chrono::steady_clock::now()); !ended) {
      spinner.Fail(fmt::format("Installing {} was cancelled", spec.label));
      return ended;
    }
    if (!ran && ran.error().Is(util::ErrorKind::kNotFound)) {
      spinner.Fail("npm not found");
      return util::FailKind(util::ErrorKind::kNotFound,
                            "npm is not installed or not on PATH (set {} to the npm to use)",
                            kNpmVar);
    }
    spinner.Fail(fmt::format("Installing {} failed", spec.label));
    // Only the error stream feeds the tail; when it is empty the message ends after the run error,
    // without a dash.
    const std::string trimmed = tail.String();
    const std::string detail = trimmed.empty() ? "" : " — " + trimmed;
    const std::string run_error = ran ? ran->Text() : ran.error().Text();
    return util::Failf("npm install of {} failed: {}{}", spec.label, run_error, detail);
  }

  if (auto swapped = SwapIntoPlace(staging, target.string()); !swapped) {
    spinner.Fail(fmt::format("Could not put {} in place", spec.label));
    return swapped;
  }
  if (!spec.executable_record.empty()) {
    // The record names the executable of the install just replaced. Dropping it after the swap
    // means that a failed swap leaves the old record in place.
    [[maybe_unused]] auto removed = platform::RemoveFile(spec.executable_record);
  }
  if (spec.installed_version) {
    // Called after the swap, so the version can be read from the folder's final place.
    const std::string installed = spec.installed_version();
    settings::Debugf("{} installed in {}: version {}", spec.label, spec.target_dir, installed);
    spinner.Success(fmt::format("Installed {} {}", spec.label, installed));
  } else {
    spinner.Success(fmt::format("Installed {}", spec.label));
  }
  return {};
}

}  // namespace veldrin::provision
