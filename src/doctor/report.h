#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "shell/build_info.h"
#include "util/context.h"

namespace veldrin::doctor {

/// One line of the report: what is reported and its value, ready for display.
struct ReportRow {
  std::string label;
  std::string value;
  bool operator==(const ReportRow&) const = default;
};

/// A part of the report that follows the built-in rows. Rows probes afresh on every call and
/// never fails: a failed probe becomes the text of its row.
class DoctorSection {
 public:
  virtual ~DoctorSection() = default;
  virtual std::vector<ReportRow> Rows() const = 0;
};

/// The sections of the report, in report order: the agents, the studio component and the host.
/// Built on first use, so that a command other than `doctor` pays nothing for them.
const std::vector<std::unique_ptr<DoctorSection>>& DoctorSections();

/// What one report is built from.
struct ReportOptions {
  shell::BuildInfo build;
  /// Shows secrets in full, adds the stored refresh token and runs the online token check.
  bool reveal = false;
  /// The time stamp of the report.
  const platform::Clock* clock = &platform::SystemClock();
  /// Bounds the online check together with its own limit.
  util::Context ctx;
  /// The sections to report; null: DoctorSections().
  const std::vector<std::unique_ptr<DoctorSection>>* sections = nullptr;
};

/// The update-check status: off in this build, off by a variable set to exactly "1", or enabled.
std::string DoctorEnvToggles(const shell::BuildInfo& build);
/// The names that map to true, sorted and joined with ", "; "(none)" for an empty set.
std::string FormatNameSet(const std::map<std::string, bool>& names);
/// The running executable's path, or a placeholder when the system cannot tell it.
std::string DoctorExecutablePath();
/// The twelve rows on the build.
std::vector<ReportRow> BuildRows(const shell::BuildInfo& build);
/// The six rows of the environment settings.
std::vector<ReportRow> EnvironmentRows(bool reveal);

/// The whole report, in print order: the build, the site (when the build has sites), the
/// environment, the login, the secret variables, the sections, the log folder and the time.
std::vector<ReportRow> BuildReport(const ReportOptions& options);
/// One line per row; write errors are ignored.
void PrintReport(const std::vector<ReportRow>& rows, std::ostream& out);
/// The warning first when secrets are revealed, then the report once it is complete.
void DoctorRun(const ReportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace veldrin::doctor
