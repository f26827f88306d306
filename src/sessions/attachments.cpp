#include "sessions/attachments.h"

namespace veldrin::sessions {

util::Status UploadAttachments(const util::Context& ctx, cli::Command& cmd,
                               std::vector<instances::UploadedFile>& out, std::ostream& err) {
  auto paths = cmd.Flags().GetStringSlice("file");
  if (!paths || paths->empty()) return {};
  return instances::UploadFileForCommand(ctx, *paths, out, err);
}

}  // namespace veldrin::sessions
