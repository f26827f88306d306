#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instances/upload.h"

namespace veldrin::testing {

/// A file that exists only in memory, for what real files cannot be made to do on cue.
struct ScriptedFile {
  instances::UploadFileInfo info;  // what examining it says
  std::string content;             // what reading it gives
  /// The most bytes one read gives.
  size_t step = SIZE_MAX;
  /// A read from this offset on fails.
  std::optional<size_t> fail_at;
  bool rewind_fails = false;
  bool open_fails = false;
  /// The most bytes one read has asked for.
  mutable size_t largest_ask = 0;
};

class ScriptedReader final : public instances::UploadReader {
 public:
  explicit ScriptedReader(const ScriptedFile& file) : file_(file) {}
  util::Result<size_t> Read(char* buf, size_t size) override {
    file_.largest_ask = std::max(file_.largest_ask, size);
    if (file_.fail_at && at_ >= *file_.fail_at) return util::Failf("read: scripted failure");
    const size_t n = std::min({size, file_.step, file_.content.size() - at_});
    std::copy_n(file_.content.data() + at_, n, buf);
    at_ += n;
    return n;
  }
  util::Status Rewind() override {
    if (file_.rewind_fails) return util::Failf("seek: scripted failure");
    at_ = 0;
    return {};
  }
  util::Result<instances::UploadFileInfo> Info() const override { return file_.info; }

 private:
  const ScriptedFile& file_;
  size_t at_ = 0;
};

/// The upload's view of files, answered from `files` by path; every opened path is recorded.
class ScriptedFiles final : public instances::UploadFileSystem {
 public:
  util::Result<instances::UploadFileInfo> Stat(const std::string& path) const override {
    const auto it = files.find(path);
    if (it == files.end()) return util::Failf("stat {}: no scripted file", path);
    return it->second.info;
  }
  util::Result<std::unique_ptr<instances::UploadReader>> Open(
      const std::string& path) const override {
    opened.push_back(path);
    const ScriptedFile& file = files.at(path);
    if (file.open_fails) return util::Failf("open {}: scripted refusal", path);
    return std::make_unique<ScriptedReader>(file);
  }

  std::map<std::string, ScriptedFile> files;
  mutable std::vector<std::string> opened;
};

}  // namespace veldrin::testing
