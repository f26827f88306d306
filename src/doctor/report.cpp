#include "doctor/report.h"

#include <fmt/format.h>

#include "doctor/names.h"
#include "doctor/placeholder.h"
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

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// A proxy setting may carry a password in its user part.
std::string ProxyText(const std::string& value, bool reveal) {
  return reveal ? value : net::MaskProxyPassword(value);
}

}  // namespace

std::string DoctorEnvToggles(const shell::BuildInfo& build) {
  if (build.self_upgrade_disabled) return kUpdatesOffInBuild + build.edition + ")";
  // The start-up check's own test, so the row says what the check will do.
  if (const char* name = selfupdate::UpdateCheckSwitchedOffBy()) {
    return fmt::format("{}{}=1)", kUpdatesOffByVariable, name);
  }
  return kUpdatesEnabled;
}

std::string FormatNameSet(const std::map<std::string, bool>& names) {
  if (names.empty()) return kNone;
  std::vector<std::string> on;
  for (const auto& [name, enabled] : names) {
    if (enabled) on.push_back(name);
  }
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
      {kUpdatePackageLabel, OrPlaceholder(build.npm_package_name, kEmDash)},
      {kUpdateRegistryLabel, OrPlaceholder(build.default_registry, kEmDash)},
      {kLoginMethodsLabel, FormatNameSet(build.login_methods)},
      {kCommandsLabel, FormatNameSet(build.enabled_commands)},
      {kEditionNoteLabel, OrPlaceholder(build.edition_note, kEmDash)},
      {kRuntimeLabel,
       fmt::format(kRuntimeFormat, runtime, platform::TargetOS(), platform::TargetArch())},
      {kExecutableLabel, DoctorExecutablePath()},
  };
}

std::vector<ReportRow> EnvironmentRows(bool reveal) {
  std::vector<ReportRow> rows;
  rows.push_back({kBaseURLLabel, OrPlaceholder(settings::Settings().base_url, kUnset)});
  for (const VariablePair& pair : kEnvironmentPairs) {
    std::string value = platform::GetEnv(std::string(pair.first));
    if (value.empty()) value = platform::GetEnv(std::string(pair.second));
    rows.push_back({std::string(pair.label), OrPlaceholder(ProxyText(value, reveal), kUnset)});
  }
  rows.push_back({kConfigDirLabel, OrPlaceholder(platform::GetEnv(kConfigDirVar), kUnset)});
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
