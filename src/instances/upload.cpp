#include "instances/upload.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <istream>
#include <streambuf>

#include "client/rest_core.h"
#include "instances/mime.h"
#include "instances/upload_names.h"
#include "platform/files.h"
#include "util/json_fields.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::instances {
namespace {

// --- records ---------------------------------------------------------------------------------

struct UploadReply {
  std::string storage_path;
  std::string data_storage_path;  // `data.storage_path`
};

util::Status Decode(const std::string& body, UploadReply& out) {
  VELDRIN_TRY_ASSIGN(const nlohmann::json value, util::ParseJSON(body));
  VELDRIN_TRY(util::RequireObject(value, "upload reply"));
  VELDRIN_TRY(util::ReadField(value, kUploadKeyStoragePath, out.storage_path));
  if (value.is_object() && value.contains(kUploadKeyData)) {
    const nlohmann::json& data = value[kUploadKeyData];
    VELDRIN_TRY(util::RequireObject(data, "upload reply data"));
    VELDRIN_TRY(util::ReadField(data, kUploadKeyStoragePath, out.data_storage_path));
  }
  return {};
}

client::ReplyDecoder DecoderFor(UploadReply& out) {
  return [&out](std::string& body) { return Decode(body, out); };
}

// --- the machine's files ---------------------------------------------------------------------

class LocalReader final : public UploadReader {
 public:
  explicit LocalReader(platform::UniqueFd fd) : fd_(std::move(fd)) {}

  util::Result<size_t> Read(char* buf, size_t size) override {
    return platform::ReadSome(fd_.Get(), buf, size);
  }
  util::Status Rewind() override { return platform::SeekToStart(fd_.Get()); }
  util::Result<UploadFileInfo> Info() const override {
    VELDRIN_TRY_ASSIGN(const platform::FileInfo info, platform::StatDescriptor(fd_.Get()));
    return UploadFileInfo{info.is_dir, info.size};
  }

 private:
  platform::UniqueFd fd_;
};

class LocalFiles final : public UploadFileSystem {
 public:
  util::Result<UploadFileInfo> Stat(const std::string& path) const override {
    VELDRIN_TRY_ASSIGN(const platform::FileInfo info, platform::StatFollowingLinks(path));
    return UploadFileInfo{info.is_dir, info.size};
  }

  util::Result<std::unique_ptr<UploadReader>> Open(const std::string& path) const override {
    VELDRIN_TRY_ASSIGN(platform::UniqueFd fd, platform::OpenForReading(path));
    return std::make_unique<LocalReader>(std::move(fd));
  }
};

// --- reading and sending ---------------------------------------------------------------------

// The chunk buffer as a request body, read in place; it can seek, so its length is announced.
class ChunkBuf final : public std::streambuf {
 public:
  void Reset(char* data, size_t size) { setg(data, data, data + size); }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type size = egptr() - eback();
    off_type base = 0;
    if (dir == std::ios_base::cur) base = gptr() - eback();
    if (dir == std::ios_base::end) base = size;
    const off_type to = base + off;
    if (to < 0 || to > size) return pos_type(off_type(-1));
    setg(eback(), eback() + to, egptr());
    return pos_type(to);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// Reads until `size` bytes are in or the file ends, so a short read never makes a short chunk.
util::Result<size_t> FillChunk(UploadReader& reader, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    VELDRIN_TRY_ASSIGN(const size_t n, reader.Read(buf + got, size - got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

// The first room a chunk buffer grows to when the file's length tells nothing.
constexpr size_t kFirstFillBytes = size_t{64} * 1024;

// `FillChunk` into a buffer that grows as the bytes come, never past `size`: a chunk size the
// platform asks for is held only for a file that has that much.
util::Result<size_t> FillGrowing(UploadReader& reader, std::vector<char>& buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    if (got == buffer.size()) {
      buffer.resize(std::min(size, std::max(buffer.size() * 2, kFirstFillBytes)));
    }
    const size_t room = std::min(size, buffer.size()) - got;
    VELDRIN_TRY_ASSIGN(const size_t n, FillChunk(reader, buffer.data() + got, room));
    got += n;
    if (n < room) break;
  }
  return got;
}

util::Status SendChunk(const util::Context& ctx, const std::string& path, int64_t index, char* data,
                       size_t size) {
  ChunkBuf buf;
  buf.Reset(data, size);
  std::istream body(&buf);
  auto reply = client::APIDoRaw(ctx, "POST", path, &body, kChunkContentType);
  if (!reply) return util::Wrap(reply.error(), fmt::format("send chunk {}", index));
  if (reply->status < 200 || reply->status > 299) {
    return util::Fail(util::Error(
        fmt::format("send chunk {}: the platform answered with status {}", index, reply->status),
        util::ErrorKind::kHttp, reply->status));
  }
  return {};
}

std::string_view LastPart(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool UnsafeNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return true;
  return std::string_view(R"(/\:*?"<>|)").find(c) != std::string_view::npos;
}

}  // namespace

nlohmann::ordered_json EncodeUploadSessionRequest(const UploadSessionRequest& request) {
  nlohmann::ordered_json body = {{kUploadKeyPath, request.path},
                                 {kUploadKeySize, request.size},
                                 {kUploadKeyMimeType, request.mime_type}};
  if (!request.metadata.empty()) body[kUploadKeyMetadata] = request.metadata;
  if (request.chunk_size != 0) body[kUploadKeyChunkSize] = request.chunk_size;
  return body;
}

util::Status DecodeUploadSession(const std::string& body, UploadSession& out) {
  VELDRIN_TRY_ASSIGN(const nlohmann::json value, util::ParseJSON(body));
  VELDRIN_TRY(util::RequireObject(value, "upload session"));
  VELDRIN_TRY(util::ReadField(value, kUploadKeySessionId, out.session_id));
  int64_t chunk_size = 0;
  VELDRIN_TRY(util::ReadField(value, kUploadKeyChunkSize, chunk_size));
  // Unsigned values past the signed range read back wrapped, so the range is judged on the text.
  const auto it = value.find(kUploadKeyChunkSize);
  const bool huge = it != value.end() && it->is_number_unsigned() &&
                    it->get<uint64_t>() > static_cast<uint64_t>(INT32_MAX);
  if (huge || chunk_size < INT32_MIN || chunk_size > INT32_MAX) {
    return util::FailKind(util::ErrorKind::kParse, "field {}: {} is outside the 32-bit range",
                          kUploadKeyChunkSize, it->dump());
  }
  out.chunk_size = static_cast<int32_t>(chunk_size);
  return {};
}

util::Result<UploadSession> OpenUploadSession(const util::Context& ctx, const std::string& path,
                                              const UploadSessionRequest& request,
                                              std::string_view what) {
  UploadSession session;
  if (auto st = client::APIDo(
          ctx, "POST", path, EncodeUploadSessionRequest(request),
          [&session](std::string& body) { return DecodeUploadSession(body, session); });
      !st) {
    return util::Wrap(st.error(), std::string(what));
  }
  if (session.session_id.empty()) return util::Failf("the platform gave no upload session id");
  return session;
}

util::Status SendChunks(const util::Context& ctx, UploadReader& reader, const std::string& path,
                        const std::string& session_id, int64_t size, const ChunkPlan& plan) {
  const int64_t chunk_size = plan.chunk_size > 0 ? plan.chunk_size : kDefaultChunkBytes;
  const int64_t chunks =
      plan.read_to_end ? 0 : size / chunk_size + (size % chunk_size != 0 ? 1 : 0);
  const std::string escaped_id = util::PathEscape(session_id);
  // One buffer for every chunk, as large as the file says it is, grown only if it has more.
  std::vector<char> buffer(static_cast<size_t>(std::min(chunk_size, std::max<int64_t>(size, 0))));
  int64_t sent = 0;
  int64_t index = 0;
  while (plan.read_to_end || sent < size) {
    const auto want = static_cast<size_t>(
        plan.read_to_end ? chunk_size : std::min<int64_t>(chunk_size, size - sent));
    VELDRIN_TRY_ASSIGN(const size_t got, FillGrowing(reader, buffer, want));
    if (got < want && !plan.read_to_end) {
      return util::Failf("{} shrank while it was uploaded: it ended after {} of {} bytes", path,
                         sent + static_cast<int64_t>(got), size);
    }
    if (got > 0) {
      VELDRIN_TRY(SendChunk(ctx, fmt::format(fmt::runtime(plan.chunk_format), escaped_id, index),
                            index, buffer.data(), got));
      sent += static_cast<int64_t>(got);
      ++index;
      if (plan.on_chunk) plan.on_chunk(index, chunks);
    }
    // A short fill has met the end of the file.
    if (got < want) return {};
  }
  char more = 0;
  VELDRIN_TRY_ASSIGN(const size_t extra, FillChunk(reader, &more, 1));
  if (extra > 0) {
    return util::Failf("{} grew while it was uploaded: it is longer than the {} bytes announced",
                       path, size);
  }
  return {};
}

const UploadFileSystem& LocalUploadFiles() {
  static const LocalFiles files;
  return files;
}

std::string StoredFileName(std::string_view path) {
  const std::string_view base = LastPart(path);
  std::string name(base);
  std::replace_if(name.begin(), name.end(), UnsafeNameCharacter, '_');
  if (name.empty() || name == "." || name == "..") return "_";
  return name;
}

std::string_view PathExtension(std::string_view path) {
  const std::string_view base = LastPart(path);
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

util::Result<UploadedFile> UploadFile(const util::Context& ctx, const std::string& path,
                                      std::ostream& err, const UploadOptions& options) {
  const UploadFileSystem& files = options.files != nullptr ? *options.files : LocalUploadFiles();
  VELDRIN_TRY_ASSIGN(const UploadFileInfo info, files.Stat(path));
  if (info.is_dir) return util::Failf("{} is a folder, not a file", path);
  if (info.size <= 0) return util::Failf("{} is empty", path);
  const int64_t size = info.size;
  if (size > kLargeFileBytes) {
    err << fmt::format("Warning: {} is large ({:.1f} MiB); its upload may take a while\n", path,
                       static_cast<double>(size) / 1048576.0);
  }
  VELDRIN_TRY_ASSIGN(std::unique_ptr<UploadReader> reader, files.Open(path));

  UploadedFile file;
  file.file_name = StoredFileName(path);
  file.mime_type = std::string(MimeTypeByExtension(PathExtension(path)));
  if (file.mime_type.empty()) {
    std::array<char, kSniffBytes> head{};
    VELDRIN_TRY_ASSIGN(const size_t n, FillChunk(*reader, head.data(), head.size()));
    file.mime_type = n == 0 ? std::string(kDefaultMimeType)
                            : std::string(SniffContentType(std::string_view(head.data(), n)));
    // Going on from where the sniffing stopped would drop the file's first bytes.
    if (auto st = reader->Rewind(); !st) {
      return util::Wrap(st.error(), "go back to the start after reading the file type");
    }
  }

  const std::string remote_path = fmt::format(kUploadRemotePathPattern, file.file_name);
  VELDRIN_TRY_ASSIGN(
      const UploadSession session,
      OpenUploadSession(ctx, kUploadSessionPath,
                        {.path = remote_path, .size = size, .mime_type = file.mime_type},
                        "open upload session"));
  VELDRIN_TRY(SendChunks(ctx, *reader, path, session.session_id, size,
                         {.chunk_format = kUploadChunkPattern,
                          .chunk_size = session.chunk_size,
                          .on_chunk = [&](int64_t sent, int64_t chunks) {
                            err << fmt::format("Uploading {}: chunk {}/{}\n", file.file_name, sent,
                                               chunks);
                          }}));

  UploadReply reply;
  if (auto st = client::APIDo(
          ctx, "POST", fmt::format(kUploadCompletePattern, util::PathEscape(session.session_id)),
          std::nullopt, DecoderFor(reply));
      !st) {
    return util::Wrap(st.error(), "complete upload");
  }
  if (!reply.data_storage_path.empty()) {
    file.storage_path = std::move(reply.data_storage_path);
  } else if (!reply.storage_path.empty()) {
    file.storage_path = std::move(reply.storage_path);
  } else {
    file.storage_path = remote_path;
  }
  return file;
}

util::Status UploadFileForCommand(const util::Context& ctx, const std::vector<std::string>& paths,
                                  std::vector<UploadedFile>& out, std::ostream& err,
                                  const UploadOptions& options) {
  for (const auto& path : paths) {
    auto file = UploadFile(ctx, path, err, options);
    if (!file) return util::Wrap(file.error(), fmt::format("upload {}", path));
    // The storage path is the platform's text: it reaches the terminal escaped.
    err << fmt::format("Uploaded {} to {}\n", path, util::EscapeServerText(file->storage_path));
    out.push_back(std::move(*file));
  }
  return {};
}

}  // namespace veldrin::instances
