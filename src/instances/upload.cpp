#include "instances/upload.h"

namespace veldrin::instances {

util::Result<UploadedFile> UploadFile(const util::Context&, const std::string& path,
                                      std::ostream&) {
  return util::Failf("uploading {}: file uploads are not available in this build yet", path);
}

util::Status UploadFileForCommand(const util::Context& ctx, const std::vector<std::string>& paths,
                                  std::vector<UploadedFile>& out, std::ostream& err) {
  for (const auto& path : paths) {
    VELDRIN_TRY_ASSIGN(auto file, UploadFile(ctx, path, err));
    out.push_back(std::move(file));
  }
  return {};
}

}  // namespace veldrin::instances
