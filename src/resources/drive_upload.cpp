#include "resources/drive_upload.h"

#include <fmt/format.h>

#include "client/rest_core.h"
#include "instances/mime.h"
#include "instances/upload_names.h"
#include "resources/names.h"
#include "util/json_fields.h"
#include "util/url.h"

namespace veldrin::resources {
namespace {

// The completion answer is read as an object (null passes) and dropped.
util::Status DecodeCompletion(const std::string& body) {
  VELDRIN_TRY_ASSIGN(const nlohmann::json value, util::ParseJSON(body));
  return util::RequireObject(value, "upload completion");
}

}  // namespace

util::Status RunDriveUpload(const util::Context& ctx, const ResourceIo& io,
                            const std::string& local_path, const std::string& drive_path,
                            const instances::UploadFileSystem* files) {
  const instances::UploadFileSystem& fs = files != nullptr ? *files : instances::LocalUploadFiles();
  auto reader = fs.Open(local_path);
  if (!reader) return util::Wrap(reader.error(), "open local file");
  auto info = (*reader)->Info();
  if (!info) return util::Wrap(info.error(), "examine local file");
  // A folder opens on most systems but reads as an error once the session is open.
  if (info->is_dir) return util::Failf("{} is a folder, not a file", local_path);

  std::string mime_type(instances::MimeTypeByExtension(instances::PathExtension(local_path)));
  if (mime_type.empty()) mime_type = instances::kDefaultMimeType;

  VELDRIN_TRY_ASSIGN(
      const instances::UploadSession session,
      instances::OpenUploadSession(ctx, kDriveUploadPath,
                                   {.path = drive_path, .size = info->size, .mime_type = mime_type},
                                   "open drive upload session"));

  std::ostream& err = *io.err;
  // The announced size is what the file said at the start; a pipe says 0 and a growing log says
  // less than it will hold, so whatever is there up to the end of the file is sent.
  VELDRIN_TRY(instances::SendChunks(
      ctx, **reader, local_path, session.session_id, info->size,
      {.chunk_format = kDriveUploadChunkFormat,
       .chunk_size = session.chunk_size,
       .on_chunk = [&err](int64_t sent,
                          int64_t) { err << fmt::format("\rUploaded {} chunk(s)", sent); },
       .read_to_end = true}));
  err << "\n";

  if (auto st = client::APIDo(
          ctx, "POST",
          fmt::format(kDriveUploadCompleteFormat, util::PathEscape(session.session_id)),
          std::nullopt, [](std::string& body) { return DecodeCompletion(body); });
      !st) {
    return util::Wrap(st.error(), "complete drive upload");
  }
  *io.out << fmt::format("Uploaded {} to {}\n", local_path, drive_path);
  return {};
}

std::unique_ptr<cli::Command> NewDriveUploadCommand() {
  return cli::NewSubcommand(
      "upload <local-file> <drive-path>", "Upload a local file to your drive", cli::ExactArgs(2),
      [](cli::Command& c, const cli::Args& args, const cli::RunContext& r) {
        return RunDriveUpload(r.ctx, IoOf(c), args[0], args[1]);
      },
      "Upload a local file to the drive path, in chunks of the size the platform asks for.\n"
      "The drive path is used as typed.");
}

}  // namespace veldrin::resources
