#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "util/context.h"
#include "util/error.h"

namespace veldrin::instances {

/// One local file in the platform's storage, as a message refers to it.
struct UploadedFile {
  std::string storage_path;
  /// The local base name with unsafe characters replaced.
  std::string file_name;
  std::string mime_type;
};

/// Uploads one local file in chunks through an upload session. Warnings and progress lines go to
/// `err`.
util::Result<UploadedFile> UploadFile(const util::Context& ctx, const std::string& path,
                                      std::ostream& err);

/// Uploads the files one at a time in the order given and stops at the first failure. `out` ends
/// with the records of every file uploaded, also on failure.
util::Status UploadFileForCommand(const util::Context& ctx, const std::vector<std::string>& paths,
                                  std::vector<UploadedFile>& out, std::ostream& err);

}  // namespace veldrin::instances
