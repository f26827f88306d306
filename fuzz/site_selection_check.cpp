#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include "check_text.h"
#include "checks.h"
#include "client/site_selection.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/json_reindenter.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

namespace {

// A configuration root of the check's own, removed when the process ends. The override names the
// folder the configuration folder goes in, so the file is written one level below it.
class ScratchConfigDir {
 public:
  ScratchConfigDir() {
    const std::string dir = platform::TempDir() + "/veldrin-fuzz-" + platform::TempNamePart();
    if (platform::MakeDirs(dir + "/veldrin", 0700)) path_ = dir;
  }
  ~ScratchConfigDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchConfigDir(const ScratchConfigDir&) = delete;
  ScratchConfigDir& operator=(const ScratchConfigDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points VELDRIN_CONFIG_DIR at a folder for one check and puts the old value back.
class ConfigDirOverride {
 public:
  explicit ConfigDirOverride(const std::string& dir)
      : old_(platform::LookupEnv("VELDRIN_CONFIG_DIR")) {
    platform::SetEnv("VELDRIN_CONFIG_DIR", dir);
  }
  ~ConfigDirOverride() {
    if (old_) {
      platform::SetEnv("VELDRIN_CONFIG_DIR", *old_);
    } else {
      platform::UnsetEnv("VELDRIN_CONFIG_DIR");
    }
  }
  ConfigDirOverride(const ConfigDirOverride&) = delete;
  ConfigDirOverride& operator=(const ConfigDirOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

bool WriteWhole(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

util::Result<client::SiteSelection> LoadFrom(std::string_view text) {
  if (!WriteWhole(client::SiteSelectionPath(), text)) return Failf("write scratch site.json");
  auto loaded = client::LoadSiteSelection();
  if (!loaded) return util::Fail(loaded.error());
  if (!loaded->has_value()) return Failf("site selection: the written file was not found");
  return **loaded;
}

}  // namespace

Status CheckSiteSelection(const uint8_t* data, size_t size) {
  static const ScratchConfigDir scratch;
  if (scratch.path().empty()) return Failf("site selection: no scratch folder");
  const ConfigDirOverride config_dir(scratch.path());
  const std::string_view text = AsText(data, size);
  const auto loaded = LoadFrom(text);
  if (!loaded) {
    if (!loaded.error().Is(util::ErrorKind::kParse)) {
      return Failf("site selection: {} failed other than as a parse error: {}", Shown(text),
                   loaded.error().Text());
    }
    return {};
  }
  const std::string encoded = client::EncodeSiteSelection(*loaded);
  if (auto st = util::ValidateJSON(encoded); !st) {
    return Failf("site selection: encoded as {}, which is no JSON", Shown(encoded));
  }
  const auto reread = LoadFrom(encoded);
  if (!reread) {
    return Failf("site selection: saved as {}, which does not read: {}", Shown(encoded),
                 reread.error().Text());
  }
  auto fields = [](const client::SiteSelection& s) {
    return std::tie(s.site, s.selected_at, s.selected_by, s.cli_version);
  };
  if (fields(*reread) != fields(*loaded)) {
    return Failf("site selection: {} saved as {} reads back differently", Shown(text),
                 Shown(encoded));
  }
  return {};
}

}  // namespace veldrin::fuzz
