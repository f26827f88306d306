#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace veldrin::testing {

/// A fresh folder under the temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string Join(const std::string& name) const;
  /// Writes a file below the folder (creating parent folders) and returns its path.
  std::string WriteFile(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

/// The whole content of a file, or empty when it cannot be read.
std::string ReadFile(const std::string& path);

/// The names in a folder, sorted; none when it cannot be listed.
std::vector<std::string> Entries(const std::string& dir);

/// The permission bits of what the path leads to; a path that cannot be read fails the test.
mode_t ModeOf(const std::string& path);

}  // namespace veldrin::testing
