#pragma once

#include <ostream>
#include <vector>

#include "cli/command.h"
#include "instances/upload.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::sessions {

/// Uploads the files of the command's `--file` list in the order given; without any, nothing is
/// contacted. `out` keeps the records of the files uploaded before a failure.
util::Status UploadAttachments(const util::Context& ctx, cli::Command& cmd,
                               std::vector<instances::UploadedFile>& out, std::ostream& err);

}  // namespace veldrin::sessions
