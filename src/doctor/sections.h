#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doctor/report.h"
#include "installers/opencode.h"
#include "provision/host_probes.h"
#include "util/error.h"

namespace veldrin::doctor {

/// The two local agents: their vendor folders, package, versions, executables and shared folder.
class ClaudeAgentSection final : public DoctorSection {
 public:
  std::vector<ReportRow> Rows() const override;
};

/// The studio component: its vendor folder, package, install, version and executable.
class ManagedPackageSection final : public DoctorSection {
 public:
  std::vector<ReportRow> Rows() const override;
};

/// The host that Node.js and npm run on: the long-path switch, the console code page, the home
/// folder and the npm command.
class NodeSection final : public DoctorSection {
 public:
  std::vector<ReportRow> Rows() const override;
};

// The wording of the probes' results, apart from the probes so that every case can be shown.

/// A found path alone when it lies in the vendor folder (a plain prefix test), else with a note;
/// nothing found reads as the not-found text.
std::string ClaudeExecutableText(const std::string& path, const std::string& vendor_dir);
/// The usable executable as for claude, else the reason why none is usable.
std::string OpencodeExecutableText(const installers::ExternalExecutable& status,
                                   const std::string& vendor_dir);
/// The component's executable with a note for the managed install or one found elsewhere; a bare
/// command name stands alone.
std::string ComponentExecutableText(const std::string& path);
std::string RegistrySwitchText(const util::Result<bool>& on);
std::string CodePageText(const util::Result<uint32_t>& page);
/// The home folder with a note on whether it lies in a folder a sync client mirrors.
std::string HomeFolderText(const util::Result<std::string>& home);
std::string NpmCommandText(const provision::NpmChoice& npm);

}  // namespace veldrin::doctor
