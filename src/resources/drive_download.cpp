#include "resources/drive_download.h"

#include <fmt/format.h>

#include <filesystem>

#include "client/rest_core.h"
#include "net/client_factory.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "resources/names.h"
#include "settings/settings.h"
#include "util/json_fields.h"
#include "util/strings.h"
#include "util/time_text.h"

namespace veldrin::resources {
namespace {

// What the presign request tells of one drive entry.
struct PresignedDownload {
  bool is_directory = false;
  std::string url;
  int64_t size = 0;
};

// Time stamps are RFC 3339 texts or null; anything else fails the whole reply.
util::Status CheckTime(const nlohmann::json& object, const char* key) {
  std::string text;
  VELDRIN_TRY(util::ReadField(object, key, text));
  const auto it = object.find(key);
  if (it != object.end() && it->is_string() && !util::ParseRFC3339(text)) {
    return util::FailKind(util::ErrorKind::kParse, "field {}: {} is no RFC 3339 time", key,
                          it->dump());
  }
  return {};
}

util::Status CheckMetadata(const nlohmann::json& object) {
  const auto it = object.find(kEntryKeyMetadata);
  if (it == object.end() || it->is_null()) return {};
  bool texts = it->is_object();
  for (const auto& [key, value] : it->items()) texts = texts && value.is_string();
  if (!texts) {
    return util::FailKind(util::ErrorKind::kParse, "field {}: not an object of texts",
                          kEntryKeyMetadata);
  }
  return {};
}

util::Status DecodePresign(const std::string& body, PresignedDownload& out) {
  VELDRIN_TRY_ASSIGN(const nlohmann::json value, util::ParseJSON(body));
  VELDRIN_TRY(util::RequireObject(value, "presigned download"));
  if (value.is_null()) return {};
  std::string text;
  for (const char* key : {kEntryKeyPath, kEntryKeyMimeType, kEntryKeySource}) {
    VELDRIN_TRY(util::ReadField(value, key, text));
  }
  VELDRIN_TRY(util::ReadField(value, kEntryKeySize, out.size));
  VELDRIN_TRY(util::ReadField(value, kEntryKeyIsDirectory, out.is_directory));
  VELDRIN_TRY(util::ReadField(value, kEntryKeyPresignedUrl, out.url));
  VELDRIN_TRY(CheckMetadata(value));
  VELDRIN_TRY(CheckTime(value, kEntryKeyCreatedAt));
  VELDRIN_TRY(CheckTime(value, kEntryKeyModifiedAt));
  return {};
}

// The body goes to the file through one buffer, so the file is written in large pieces whatever
// size the network hands over.
class BodyWriter {
 public:
  BodyWriter(platform::AtomicFileWriter& file, std::ostream& err, int64_t expected, bool progress)
      : file_(file), err_(err), expected_(expected), progress_(progress) {
    buffer_.reserve(kDownloadBufferBytes);
  }

  util::Status Take(std::string_view piece) {
    while (!piece.empty()) {
      const size_t n = std::min(piece.size(), kDownloadBufferBytes - buffer_.size());
      buffer_.append(piece.substr(0, n));
      piece.remove_prefix(n);
      if (buffer_.size() == kDownloadBufferBytes) VELDRIN_TRY(Flush());
    }
    return {};
  }

  util::Status Flush() {
    if (buffer_.empty()) return {};
    if (auto st = file_.Write(buffer_); !st) return util::Wrap(st.error(), "write download");
    total_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
    if (progress_) {
      err_ << fmt::format("\rDownloading {} of {} ({:.1f}%)", FormatSize(total_),
                          FormatSize(expected_),
                          static_cast<double>(total_) / static_cast<double>(expected_) * 100.0);
    }
    return {};
  }

 private:
  platform::AtomicFileWriter& file_;
  std::ostream& err_;
  int64_t expected_;
  bool progress_;
  std::string buffer_;
  int64_t total_ = 0;
};

util::Result<PresignedDownload> FetchPresignedDownload(const util::Context& ctx,
                                                       const std::string& drive_path) {
  PresignedDownload out;
  if (auto st = client::APIDo(ctx, "GET", kDrivePresignPrefix + DrivePath(drive_path), std::nullopt,
                              [&out](std::string& body) { return DecodePresign(body, out); });
      !st) {
    return util::Wrap(st.error(), "get download URL");
  }
  return out;
}

// Fetches the URL without credentials, proxy or overall time-out and writes the body into a
// temporary file beside `dest`, renamed over it only once the whole body is in. Folders of
// `dest` are created. Only 200 is accepted; another status is a kHttp error with that status.
util::Status DownloadToFile(const util::Context& ctx, const std::string& url,
                            const std::string& dest, int64_t expected_size, std::ostream& err,
                            const DownloadOptions& options) {
  // The user's own file: their umask decides who else may read it.
  auto file = platform::AtomicFileWriter::Create(
      dest, {.file_mode = 0666, .dir_mode = 0755, .umask_applies = true});
  if (!file) return util::Wrap(file.error(), "create download file");

  // The URL carries its own authorisation: no token, no cookie, and no debug line that would
  // show it.
  const net::HttpClient http = net::NewClient({
      .proxy = net::ProxyPolicy::kDirect,
      .logging = false,
      .timeout = util::Duration(0),
      .skip_tls_verify = settings::Settings().skip_tls_verify,
  });
  const bool progress = options.show_progress && expected_size > 0;
  BodyWriter writer(*file, err, expected_size, progress);
  net::HttpRequest request;
  request.method = "GET";
  request.url = url;
  // The query is the signature, as good as a password while it lasts.
  request.secret_query = true;
  request.body_sink = [&writer](const net::HttpResponse& head,
                                std::string_view piece) -> util::Status {
    // Only the final reply's body is the file.
    if (head.status != 200) return {};
    return writer.Take(piece);
  };
  auto reply = http.Do(std::move(request), ctx);
  if (!reply) return util::Wrap(reply.error(), "download");
  if (reply->status != 200) {
    return util::Fail(util::Error(fmt::format("download failed with HTTP status {}", reply->status),
                                  util::ErrorKind::kHttp, reply->status));
  }
  if (reply->body_error) return util::Wrap(*reply->body_error, "read download");
  VELDRIN_TRY(writer.Flush());
  if (progress) err << "\n";
  if (auto st = file->Commit(); !st) return util::Wrap(st.error(), "save download");
  return {};
}

util::Result<PresignedDownload> UsablePresign(const util::Context& ctx,
                                              const std::string& drive_path) {
  VELDRIN_TRY_ASSIGN(PresignedDownload presign, FetchPresignedDownload(ctx, drive_path));
  if (presign.is_directory) {
    return util::Failf("{} is a folder; download the files in it one at a time", drive_path);
  }
  if (presign.url.empty())
    return util::Failf("the platform gave no download URL for {}", drive_path);
  return presign;
}

}  // namespace

std::string DownloadFileName(const std::string& drive_path) {
  if (drive_path.empty()) return ".";
  const std::string_view trimmed = util::TrimRightChars(drive_path, "/");
  if (trimmed.empty()) return "/";
  const size_t slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string FormatSize(int64_t bytes) {
  const auto n = static_cast<double>(bytes);
  if (bytes >= 1073741824) return fmt::format("{:.1f} GB", n / 1073741824.0);
  if (bytes >= 1048576) return fmt::format("{:.1f} MB", n / 1048576.0);
  if (bytes >= 1024) return fmt::format("{:.1f} KB", n / 1024.0);
  return fmt::format("{} B", bytes);
}

util::Status RunDriveDownload(const util::Context& ctx, const ResourceIo& io,
                              const std::string& drive_path, const std::string& dest,
                              const DownloadOptions& options) {
  if (dest.find("..") != std::string::npos) {
    return util::Failf("the destination {} must not contain \"..\"", dest);
  }
  VELDRIN_TRY_ASSIGN(PresignedDownload presign, UsablePresign(ctx, drive_path));

  std::string target = dest;
  if (target.empty()) {
    target = DownloadFileName(drive_path);
  } else if (auto info = platform::StatFollowingLinks(target); info && info->is_dir) {
    target = (std::filesystem::path(target) / DownloadFileName(drive_path)).string();
  }

  auto done = DownloadToFile(ctx, presign.url, target, presign.size, *io.err, options);
  // Presigned URLs expire; one fresh URL is worth a second try, more are not. A refusal may come
  // as a status or inside a transport or storage error's text, so the text decides.
  if (!done && done.error().Text().find("403") != std::string::npos) {
    *io.err << "The download link was refused; trying once more with a fresh one\n";
    VELDRIN_TRY_ASSIGN(presign, UsablePresign(ctx, drive_path));
    done = DownloadToFile(ctx, presign.url, target, presign.size, *io.err, options);
  }
  VELDRIN_TRY(done);

  std::string line = fmt::format("Downloaded {} to {}", drive_path, target);
  if (presign.size > 0) line += fmt::format(" ({})", FormatSize(presign.size));
  *io.err << line << "\n";
  return {};
}

std::unique_ptr<cli::Command> NewDriveDownloadCommand() {
  auto cmd = NewSubcommand(
      "download <drive-path> [destination]", "Download a file of your drive", cli::RangeArgs(1, 2),
      [](cli::Command& c, const cli::Args& args, const cli::RunContext& r) {
        const std::string dest = args.size() == 2 ? args[1] : c.Flags().StringValue("dest");
        return RunDriveDownload(r.ctx, IoOf(c), args[0], dest,
                                {.show_progress = platform::StderrIsTerminal()});
      },
      "Download a drive file to a local path: the destination argument, else --dest, else the\n"
      "file's own name in the current folder. A destination that is a folder receives the file\n"
      "under its own name. The file appears only once it is complete.");
  cmd->Flags().String("dest", "", "", "local file or folder to write to");
  return cmd;
}

}  // namespace veldrin::resources
