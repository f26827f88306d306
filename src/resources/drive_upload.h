#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "instances/upload.h"
#include "resources/rest_call.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::resources {

/// `drive upload <local-file> <drive-path>`.
std::unique_ptr<cli::Command> NewDriveUploadCommand();

/// Sends the local file to the drive path (as typed) through an upload session: the session,
/// the chunks by index with a progress count on `io.err`, the completion, then one line on
/// `io.out`. `files` is where the local file is read; null for the machine's own.
util::Status RunDriveUpload(const util::Context& ctx, const ResourceIo& io,
                            const std::string& local_path, const std::string& drive_path,
                            const instances::UploadFileSystem* files = nullptr);

}  // namespace veldrin::resources
