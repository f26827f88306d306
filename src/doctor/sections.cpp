#include "doctor/sections.h"

#include <fmt/format.h>

#include <memory>

#include "agents/status.h"
#include "doctor/names.h"
#include "doctor/placeholder.h"
#include "installers/claude.h"
#include "installers/studio.h"
#include "platform/paths.h"
#include "provision/layout.h"

namespace veldrin::doctor {
namespace {

// A plain prefix test: another letter case or a shorter path is outside the folder.
std::string WithVendorNote(const std::string& path, const std::string& vendor_dir) {
  if (!agents::IsOutsideFolder(path, vendor_dir)) return path;
  return path + kOutsideVendorNote;
}

std::string ProbeError(const util::Error& err) {
  return fmt::format(kProbeErrorFormat, err.Text());
}

}  // namespace

std::string ClaudeExecutableText(const std::string& path, const std::string& vendor_dir) {
  if (path.empty()) return kNotFound;
  return WithVendorNote(path, vendor_dir);
}

std::string OpencodeExecutableText(const installers::ExternalExecutable& status,
                                   const std::string& vendor_dir) {
  if (status.path.empty()) return kNotUsableLeadIn + status.reason + ")";
  return WithVendorNote(status.path, vendor_dir);
}

std::string ComponentExecutableText(const std::string& path) {
  if (path.empty()) return kNotFound;
  if (installers::IsManagedPackageBinEntry(path)) return path + kManagedNote;
  if (path.find_first_of("/\\") != std::string::npos) return path + kElsewhereNote;
  return path;
}

std::string RegistrySwitchText(const util::Result<bool>& on) {
  if (!on) return ProbeError(on.error());
  return *on ? kEnabled : kLongPathsOff;
}

std::string CodePageText(const util::Result<uint32_t>& page) {
  if (!page) return ProbeError(page.error());
  for (const CodePageName& named : kCodePageNames) {
    if (named.page == *page) return std::string(named.text);
  }
  return fmt::format(kCodePageFormat, *page);
}

std::string HomeFolderText(const util::Result<std::string>& home) {
  if (!home) return ProbeError(home.error());
  return *home + (provision::PathHasMarker(*home) ? kHomeSyncedNote : kHomePlainNote);
}

std::string NpmCommandText(const provision::NpmChoice& npm) {
  return fmt::format(kNpmFormat, npm.command, npm.source);
}

std::vector<ReportRow> ClaudeAgentSection::Rows() const {
  // The executables first: resolving them may record or drop a remembered path.
  auto claude = installers::ResolveClaudeExecutable();
  const std::string claude_path = claude ? claude->path : std::string();
  const installers::ExternalExecutable opencode = installers::OpencodeStatus();
  const std::string claude_dir = provision::ClaudeVendorDir();
  const std::string opencode_dir = provision::OpencodeVendorDir();
  return {
      {kClaudeVendorLabel, claude_dir},
      {kClaudePackageLabel, installers::ClaudePackage()},
      {kClaudeVersionLabel, OrPlaceholder(installers::ClaudeInstalledVersion(), kNotInstalled)},
      {kClaudeExecutableLabel, ClaudeExecutableText(claude_path, claude_dir)},
      {kOpencodeVendorLabel, opencode_dir},
      {kOpencodePinnedLabel, installers::OpencodePinnedVersion()},
      {kOpencodeVersionLabel, OrPlaceholder(installers::OpencodeInstalledVersion(), kNotInstalled)},
      {kOpencodeExecutableLabel, OpencodeExecutableText(opencode, opencode_dir)},
      {kSharedFolderLabel, provision::SharedVendorPath()},
  };
}

std::vector<ReportRow> ManagedPackageSection::Rows() const {
  const std::string binary = installers::LocateManagedPackageBinary();
  return {
      {kStudioVendorLabel, provision::ManagedPackageVendorDir()},
      {kStudioPackageLabel, installers::kStudioPackage},
      {kStudioInstallLabel, kStudioInstallText},
      {kStudioVersionLabel,
       OrPlaceholder(installers::ManagedPackageInstalledVersion(), kNotInstalled)},
      {kStudioExecutableLabel, ComponentExecutableText(binary)},
  };
}

std::vector<ReportRow> NodeSection::Rows() const {
  const std::string registry = RegistrySwitchText(provision::ReadRegistryInt());
  const std::string code_page = CodePageText(provision::ConsoleCodePage());
  const std::string home = HomeFolderText(platform::HomeDir());
  return {
      {kLongPathsLabel, registry},
      {kCodePageLabel, code_page},
      {kHomeLabel, home},
      {kNpmLabel, NpmCommandText(provision::NpmCommand())},
  };
}

const std::vector<std::unique_ptr<DoctorSection>>& DoctorSections() {
  static const std::vector<std::unique_ptr<DoctorSection>> sections = [] {
    std::vector<std::unique_ptr<DoctorSection>> list;
    list.push_back(std::make_unique<ClaudeAgentSection>());
    list.push_back(std::make_unique<ManagedPackageSection>());
    list.push_back(std::make_unique<NodeSection>());
    return list;
  }();
  return sections;
}

}  // namespace veldrin::doctor
