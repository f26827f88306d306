#include "client/token_file.h"

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/files.h"

namespace veldrin::client {

util::Result<std::string> ReadTokenFile(const std::string& path) {
  return platform::ReadPrivateFile(path, "token file");
}

util::Status WriteTokenFile(const std::string& path, std::string_view data) {
  const std::filesystem::path target(path);
  // Each missing folder gets exactly 0700; a link in place of one is refused, never followed.
  if (auto st =
          platform::MakeDirs(target.parent_path().string(), 0700, platform::FolderLinks::kRefuse);
      !st) {
    return st;
  }
  platform::AtomicWriteOptions options;
  options.file_mode = 0600;
  options.dir_mode = 0;
  return platform::WriteFileAtomic(path, data, options);
}

}  // namespace veldrin::client
