/*
 * Handles token files on top of the platform's private-read and atomic-write helpers. A write
 * makes the folder, sweeps old temporary files out of it and then replaces the target; if the
 * folder cannot be made, the write ends there. The sweep is best effort and cannot make a write
 * fail.
 */
#include "client/token_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace veldrin::client {

namespace {

// Tests the whole name, because a match may be deleted: ".tmp-4711-0a1b2c3d4e5f" passes, while an
// empty number, an upper-case hex digit or a further dash does not.
bool IsTempFileName(std::string_view name) {
  constexpr std::string_view kPrefix = ".tmp-";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  const size_t dash = name.find('-');
  // For "4711-0a1b2c3d4e5f", dash is 4 and the size 17, which leaves 17 - 4 - 1 = 12 characters.
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 12) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [&digit](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
  return std::all_of(name.begin(), name.begin() + dash, digit) &&
         std::all_of(name.begin() + dash + 1, name.end(), hex);
}

}  // namespace

util::Status MakeTokenFolder(const std::string& dir) {
  // Each missing folder gets exactly 0700. An existing one may be a link (dotfile managers link
  // the configuration folder); the token file itself is never followed through a link.
  return platform::MakeDirs(dir, 0700, platform::FolderLinks::kFollow);
}

void RemoveStaleTempFiles(const std::string& dir) {
  auto names = platform::ListDir(dir);
  if (!names) return;
  const auto now = platform::SystemClock().WallNow();
  for (const std::string& name : *names) {
    if (!IsTempFileName(name)) continue;
    const std::string path = fmt::format("{}/{}", dir, name);
    auto info = platform::StatPath(path);
    // An mtime ahead of the clock gives a negative age, so such a file is kept.
    if (!info || !info->is_regular || now - info->mtime < kStaleTempFileAge) continue;
    (void)platform::RemoveFile(path);
  }
}

util::Result<std::string> ReadTokenFile(const std::string& path) {
  return platform::ReadPrivateFile(path, "token file");
}

util::Status WriteTokenFile(const std::string& path, std::string_view data) {
  const std::filesystem::path target(path);
  VELDRIN_TRY(MakeTokenFolder(target.parent_path().string()));
  RemoveStaleTempFiles(target.parent_path().string());
  platform::AtomicWriteOptions options;
  options.file_mode = 0600;
  options.dir_mode = 0;
  return platform::WriteFileAtomic(path, data, options);
}

}  // namespace veldrin::client
