#include "selfupdate/registry.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "net/client_factory.h"
#include "net/http_client.h"
#include "platform/env.h"
#include "provision/semver.h"
#include "provision/spinner.h"
#include "provision/update_wording.h"
#include "settings/log.h"
#include "shell/build_info.h"
#include "util/json_fields.h"
#include "util/strings.h"
#include "util/url.h"
#include "util/waiter.h"

namespace veldrin::selfupdate {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookupClientTimeout = 8s;
constexpr const char* kRegistryMediaType = "application/json";
constexpr const char* kSpinnerLabel = "Checking for a newer veldrin";

bool IsUnreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// The decoder's errors come back as they are; the callers say that it was the lookup that failed.
util::Result<std::string> DecodeLatest(const std::string& body, const std::string& package) {
  VELDRIN_TRY_ASSIGN(const nlohmann::json doc, util::ParseJSON(body));
  VELDRIN_TRY(util::RequireObject(doc, "a package document"));
  std::string latest;
  if (doc.is_object()) {
    const auto tags = doc.find("dist-tags");
    if (tags != doc.end() && !tags->is_null()) {
      if (!tags->is_object()) {
        return util::FailKind(util::ErrorKind::kParse, "dist-tags is not an object");
      }
      if (auto read = util::ReadField(*tags, "latest", latest); !read) {
        return util::Wrap(read.error(), "dist-tags");
      }
    }
  }
  // The tag is returned as published: a tag that is no version reads as "up-to-date" to the
  // callers, who escape it wherever they show it.
  if (latest.empty()) return util::Failf("the registry names no latest version of {}", package);
  return latest;
}

}  // namespace

bool SelfUpgradeSupported(const shell::BuildInfo& build) {
  return !build.self_upgrade_disabled && !build.npm_package_name.empty();
}

util::Result<std::string> ResolveUpgradeRegistry(const shell::BuildInfo& build) {
  const std::string override_value = platform::GetEnv(kUpdateRegistryVar);
  if (!override_value.empty()) return ValidateRegistryURL(build, override_value, true);
  return ValidateRegistryURL(build, build.default_registry, false);
}

util::Result<std::string> ValidateRegistryURL(const shell::BuildInfo& build,
                                              std::string_view candidate, bool from_override) {
  const std::string url(util::TrimRightChars(util::TrimSpace(candidate), "/"));
  auto parsed = util::ParseUrl(url);
  // Plain http only as the build's own registry, which the build admits on a loopback host alone.
  const bool secure = parsed && (parsed->scheme == "https" || build.MatchesRegistry(url));
  if (!secure || parsed->host.empty() || parsed->has_user_info) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "the update registry \"{}\" is not an https URL with a host and without "
                          "user information",
                          util::MaskUserInfo(candidate));
  }
  if (build.MatchesRegistry(url)) return url;
  // An environment file never sets these two (see client/dotenv.h), so they come from the user.
  const bool allow_custom = platform::GetEnv(kAllowCustomRegistryVar) == "1";
  const auto permitted = platform::LookupEnv(kPermittedRegistryVar);
  if (from_override && allow_custom && permitted && util::TrimRightChars(*permitted, "/") == url) {
    return url;
  }
  return util::FailKind(util::ErrorKind::kPermissionDenied,
                        "refusing the update registry \"{}\": only {} is used by the {} edition "
                        "(set {}=1 and {} to use another)",
                        util::MaskUserInfo(candidate), build.default_registry, build.edition,
                        kAllowCustomRegistryVar, kPermittedRegistryVar);
}

std::string EscapePackageName(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      util::AppendHex(out, c, util::HexCase::kUpper);
    }
  }
  // The registry's own clients send a scope's "/" in lower case.
  for (size_t pos = out.find("%2F"); pos != std::string::npos; pos = out.find("%2F", pos + 3)) {
    out.replace(pos, 3, "%2f");
  }
  return out;
}

util::Result<std::string> FetchLatestVersion(const util::Context& ctx,
                                             const shell::Services& services) {
  VELDRIN_TRY_ASSIGN(const std::string registry, ResolveUpgradeRegistry(services.build));
  const std::string package = services.build.npm_package_name;

  // A redirect is held to the rule the first URL passed, or the registry's answer could come
  // from anywhere.
  const bool from_override = !platform::GetEnv(kUpdateRegistryVar).empty();
  VELDRIN_TRY_ASSIGN(
      const std::string body,
      net::FetchDocument(
          ctx, {.url = std::string(util::TrimRightChars(registry, "/")) + "/" +
                       EscapePackageName(package),
                .accept = kRegistryMediaType,
                .max_bytes = kMaxRegistryReplyBytes,
                .timeout = kLookupClientTimeout,
                .clock = services.clock,
                .user_agent = shell::UserAgent(),
                .what = "registry reply",
                .redirect_check = [&services, from_override](const util::Url& target) {
                  return ValidateRegistryURL(services.build, target.String(), from_override)
                      .map([](const std::string&) {});
                }}));
  return DecodeLatest(body, package);
}

util::Result<std::string> FetchLatestWithSpinner(const util::Context& ctx,
                                                 const shell::Services& services) {
  const shell::SelfUpdateServices& update = services.update;
  shell::LatestLookup lookup = update.lookup;
  if (!lookup) {
    lookup = [&services](const util::Context& c) { return FetchLatestVersion(c, services); };
  }
  // The task can always hand its result over and end: an Offer never blocks.
  util::Waiter<util::Result<std::string>> result;
  std::jthread task([&result, &ctx, lookup] { result.Offer(lookup(ctx)); });
  if (auto quick = result.WaitFor(update.spinner_delay)) return std::move(*quick);
  provision::SpinnerOptions options;
  options.fd = update.spinner_fd;
  const provision::ProgressSpinner spinner = provision::NewSpinner(kSpinnerLabel, options);
  auto latest = result.Wait();
  spinner.Stop();
  if (!latest) return util::Fail(latest.error());
  return std::move(*latest);
}

std::string SelfUpdateStatus(std::string_view current, std::string_view latest) {
  if (current == "dev") return "upgrade";
  const auto version = provision::ParseSemVer(latest);
  // A pre-release is never offered.
  if (version == nullptr || !version->prerelease.empty()) return "up-to-date";
  return provision::UpdateStatusWord(current, latest);
}

void PrintUpdateAvailable(const shell::BuildInfo& build, std::string_view current,
                          std::string_view latest, std::ostream& err) {
  if (platform::GetEnv(kNoUpdateNoticeVar) == "1" || !settings::NoticesEnabled()) return;
  // The latest version is the registry's text, so it must not drive the terminal.
  err << fmt::format(
      "A newer veldrin is available: {} -> {}. Update with: npm install -g {}@latest\n", current,
      util::EscapeServerText(latest), build.npm_package_name);
  err.flush();
}

}  // namespace veldrin::selfupdate
