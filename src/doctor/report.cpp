#include "doctor/report.h"

#include <fmt/format.h>

#include <algorithm>

#include "doctor/names.h"
#include "doctor/secrets.h"
#include "net/proxy_dialer.h"
#include "platform/env.h"
#include "platform/host_names.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "provision/layout.h"
#include "selfupdate/startup_check.h"
#include "settings/settings.h"
#include "shell/build_stamp.h"
#include "util/strings.h"

namespace veldrin::doctor {
namespace {

std::vector<std::unique_ptr<DoctorSection>>& SectionList() {
  static std::vector<std::unique_ptr<DoctorSection>> sections;
  return sections;
}

std::string OrDash(const std::string& text) { return text.empty() ? kEmDash : text; }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string OrUnset(const std::string& value) { return value.empty() ? kUnset : value; }

// A proxy setting may carry a password in its user part.
std::string ProxyText(const std::string& value, bool reveal) {
  return reveal ? value : net::MaskProxyPassword(value);
}

}  // namespace

void RegisterDoctorSection(std::unique_ptr<DoctorSection> section) {
  SectionList().push_back(std::move(section));
}

const std::vector<std::unique_ptr<DoctorSection>>& DoctorSections() { return SectionList(); }

std::string DoctorEnvToggles(const shell::BuildInfo& build) {
  if (build.self_upgrade_disabled) return kUpdatesOffInBuild + build.edition + ")";
  // Every name of the start-up check's switch counts, so the row says what the check will do.
  for (const char* name : {selfupdate::kNoUpdateCheckVar, selfupdate::kSkipUpdateCheckVar,
                           selfupdate::kDisableUpdateCheckVar}) {
    if (platform::GetEnv(name) == "1") return fmt::format("{}{}=1)", kUpdatesOffByVariable, name);
  }
  return kUpdatesEnabled;
}

std::string FormatNameSet(const std::map<std::string, bool>& names) {
  if (names.empty()) return kNone;
  std::vector<std::string> on;
  for (const auto& [name, enabled] : names) {
    if (enabled) on.push_back(name);
  }
  std::sort(on.begin(), on.end());
  return util::Join(on, kNameSeparator);
}

std::string DoctorExecutablePath() {
  auto path = platform::ExecutablePath();
  if (!path || path->empty()) return kExecutableUnknown;
  return *path;
}

std::vector<ReportRow> BuildRows(const shell::BuildInfo& build) {
  const std::string version =
      build.FullVersionLine(shell::ClientVersion, shell::BuildCommit, shell::BuildTime);
  // The compiler's version names the C++ runtime the program was built against.
  const std::string runtime = __VERSION__;
  return {
      {kVersionLabel, version},
      {kVariantLabel, build.edition + " " + kEmDash + " " + build.edition_title},
      {kVariantSwitchLabel, YesNo(build.edition_switch)},
      {kSiteSupportLabel, YesNo(build.site_selection_enabled)},
      {kUpdateChecksLabel, DoctorEnvToggles(build)},
      {kUpdatePackageLabel, OrDash(build.npm_package_name)},
      {kUpdateRegistryLabel, OrDash(build.default_registry)},
      {kLoginMethodsLabel, FormatNameSet(build.login_methods)},
      {kCommandsLabel, FormatNameSet(build.enabled_commands)},
      {kEditionNoteLabel, OrDash(build.edition_note)},
      {kRuntimeLabel,
       fmt::format(kRuntimeFormat, runtime, platform::TargetOS(), platform::TargetArch())},
      {kExecutableLabel, DoctorExecutablePath()},
  };
}

std::vector<ReportRow> EnvironmentRows(bool reveal) {
  std::vector<ReportRow> rows;
  rows.push_back({kBaseURLLabel, OrUnset(settings::Settings().base_url)});
  for (const VariablePair& pair : kEnvironmentPairs) {
    std::string value = platform::GetEnv(std::string(pair.first));
    if (value.empty()) value = platform::GetEnv(std::string(pair.second));
    rows.push_back({std::string(pair.label), OrUnset(ProxyText(value, reveal))});
  }
  rows.push_back({kConfigDirLabel, OrUnset(platform::GetEnv(kConfigDirVar))});
  return rows;
}

std::vector<ReportRow> BuildReport(const ReportOptions& options) {
  std::vector<ReportRow> report = BuildRows(options.build);
  auto append = [&report](std::vector<ReportRow> rows) {
    report.insert(report.end(), std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
  };
  if (options.build.site_selection_enabled) append(DoctorSiteSection());
  append(EnvironmentRows(options.reveal));
  append(DoctorCredentials(options.build, options.reveal, options.ctx));
  append(DoctorSecretEnvRows(options.reveal));
  const auto& sections = options.sections != nullptr ? *options.sections : DoctorSections();
  for (const auto& section : sections) append(section->Rows());
  report.push_back({kLogDirLabel, provision::LogDir()});
  report.push_back({kTimeLabel, platform::FormatLocalTime(options.clock->WallNow())});
  return report;
}

void PrintReport(const std::vector<ReportRow>& rows, std::ostream& out) {
  for (const ReportRow& row : rows) out << fmt::format(kLineFormat, row.label, row.value);
  out.flush();
}

void DoctorRun(const ReportOptions& options, std::ostream& out, std::ostream& err) {
  if (options.reveal) err << kRevealWarning << "\n" << std::flush;
  PrintReport(BuildReport(options), out);
}

}  // namespace veldrin::doctor
