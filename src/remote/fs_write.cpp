#include "remote/fs_write.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/base64url.h"
#include "util/strings.h"

namespace veldrin::remote {
namespace {

namespace names = fs_names;
using Json = nlohmann::json;
using Params = nlohmann::ordered_json;

constexpr int64_t kLargeFile = int64_t{1} << 30;
constexpr size_t kLargeContent = 131072;  // 128 KiB
constexpr int64_t kLinesEvery = 16;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr const char* kWhat = "write the file";

int64_t Clamp(int64_t size) {
  return std::min(std::max(size, names::kMinChunkSize), names::kMaxChunkSize);
}

// A mode as a listing shows it, so the refusal of a folder or a device says what it is.
std::string ModeText(const platform::FileInfo& info) {
  char type = '?';
  if (info.is_dir) type = 'd';
  if (info.is_char_device) type = 'c';
  if (info.is_fifo) type = 'p';
  std::string text(1, type);
  for (int shift = 6; shift >= 0; shift -= 3) {
    const uint32_t bits = info.mode >> shift;
    text += (bits & 4) != 0 ? 'r' : '-';
    text += (bits & 2) != 0 ? 'w' : '-';
    text += (bits & 1) != 0 ? 'x' : '-';
  }
  return text;
}

enum class Source { kContent, kFile, kStdin };

// The local file or standard input, opened and examined before any connection.
struct OpenedSource {
  Source source = Source::kContent;
  platform::UniqueFd file;
  std::optional<int64_t> size;
};

util::Result<OpenedSource> OpenSource(const FsIo& io, const FsWriteOptions& options) {
  OpenedSource opened;
  if (options.content) return opened;
  if (!options.local_file.empty()) {
    const std::string& local = options.local_file;
    auto info = platform::StatFollowingLinks(local);
    if (!info) return util::Failf("look up local file {}: {}", local, info.error());
    if (!info->is_regular) {
      return util::Failf("local file {} is not a regular file (mode {})", local, ModeText(*info));
    }
    if (info->size > kLargeFile) {
      *io.err << fmt::format("Warning: the local file is {:.2f} GiB; the write may take long\n",
                             static_cast<double>(info->size) / static_cast<double>(kLargeFile));
    }
    auto fd = platform::OpenForReading(local);
    if (!fd) return util::Failf("open local file {}: {}", local, fd.error());
    opened.source = Source::kFile;
    opened.file = std::move(*fd);
    opened.size = info->size;
    return opened;
  }
  opened.source = Source::kStdin;
  if (options.from_stdin) return opened;
  auto info = platform::StatDescriptor(io.stdin_fd);
  if (!info || info->is_char_device) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "nothing to write: give --content, --file or --stdin, or pipe the "
                          "content in");
  }
  if (info->is_regular && info->size == 0) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "standard input is an empty file: nothing to write");
  }
  return opened;
}

// Removes what a failed atomic write left at the temporary path, saying which way it went.
void RemoveTemporary(RPCCaller& caller, const FsIo& io, const std::string& tmp) {
  if (auto removed = caller.Call(names::kDelete, Params{{names::kPathKey, tmp}}); !removed) {
    *io.err << fmt::format("Warning: could not remove the temporary file {}: {}\n", tmp,
                           removed.error());
  } else {
    *io.err << fmt::format("Removed the temporary file {}\n", tmp);
  }
}

util::Status WriteContent(RPCCaller& caller, const FsIo& io, const std::string& path,
                          const FsWriteOptions& options) {
  const std::string& content = *options.content;
  if (content.size() > kLargeContent) {
    *io.err << fmt::format(
        "Warning: the content is {} bytes, all sent in one request; --file sends it in chunks\n",
        content.size());
  }
  VELDRIN_TRY_ASSIGN(Json value, FsCall(caller, kWhat, names::kWrite,
                                        Params{{names::kPathKey, path},
                                               {names::kContentKey, content},
                                               {names::kEncodingKey, options.encoding},
                                               {names::kCreateParentsKey, options.create_parents},
                                               {names::kAppendKey, options.append}}));
  io.Print(value);
  return {};
}

util::Status WriteStream(RPCCaller& caller, const FsIo& io, const std::string& path,
                         const FsWriteOptions& options, OpenedSource& source) {
  const bool atomic = options.EffectiveAtomic();
  const int64_t chunk_size = ResolveWriteChunkSize(options.chunk_size);
  const std::string write_path = atomic ? path + AtomicTempSuffix(*io.wait.clock) : path;
  const int fd = source.source == Source::kFile ? source.file.Get() : io.stdin_fd;
  const ContentReader read = [fd](char* buf, size_t size) {
    return platform::ReadSome(fd, buf, size);
  };
  std::optional<WriteProgress> progress;
  if (io.TextMode()) progress.emplace(*io.err, io.err_is_terminal, source.size, *io.wait.clock);
  StreamWriteResult streamed =
      StreamWrite(caller, write_path, read, options.create_parents, options.append, chunk_size,
                  progress ? &*progress : nullptr);
  if (!streamed.status) {
    if (atomic && streamed.wrote) RemoveTemporary(caller, io, write_path);
    return util::Wrap(streamed.status.error(), kWhat);
  }
  // Only a write that went through ends its progress line on a terminal.
  if (progress && progress->Terminal()) *io.err << "\n";
  if (atomic) {
    auto renamed = caller.Call(names::kRename,
                               Params{{names::kPathKey, write_path}, {names::kNewPathKey, path}});
    if (!renamed) {
      RemoveTemporary(caller, io, write_path);
      return util::Failf("rename {} to {}: {}", write_path, path, renamed.error());
    }
  }
  if (!io.TextMode()) {
    io.Print(Json{{names::kPathKey, path}, {names::kSuccessKey, true}});
  } else if (source.size) {
    *io.err << fmt::format("Wrote {} bytes to {}\n", *source.size, path);
  } else {
    *io.err << fmt::format("Wrote {}\n", path);
  }
  return {};
}

}  // namespace

int64_t ResolveWriteChunkSize(int64_t option) {
  if (option > 0) return Clamp(option);
  const std::string text = platform::GetEnv(names::kChunkSizeEnv);
  int64_t value = 0;
  const char* end = text.data() + text.size();
  if (auto [ptr, ec] = std::from_chars(text.data(), end, value);
      !text.empty() && ec == std::errc() && ptr == end && value > 0) {
    return Clamp(value);
  }
  return names::kDefaultChunkSize;
}

std::string AtomicTempSuffix(const platform::Clock& clock) {
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock.WallNow().time_since_epoch())
          .count();
  const int pid = platform::CurrentPid();
  auto random = platform::RandomBytes(6);
  if (!random) return fmt::format(".veldrin-tmp-{}-{}", ns, pid);
  return fmt::format(".veldrin-tmp-{}-{}-{}", ns, pid, util::HexEncode(*random));
}

WriteProgress::WriteProgress(std::ostream& err, bool terminal, std::optional<int64_t> size,
                             const platform::Clock& clock)
    : err_(err), terminal_(terminal), size_(size), clock_(clock) {}

void WriteProgress::Report(int64_t index, int64_t total) {
  const int64_t chunks = index + 1;
  if (!terminal_) {
    if (chunks % kLinesEvery == 0)
      err_ << fmt::format("wrote {} chunks, {} bytes\n", chunks, total);
    return;
  }
  const util::SteadyTime now = clock_.Now();
  if (last_ && now - *last_ < kRedrawEvery) return;
  last_ = now;
  if (size_ && *size_ > 0) {
    err_ << fmt::format("\rwriting: {} chunks, {} of {} bytes ({}%)", chunks, total, *size_,
                        total * 100 / *size_);
  } else {
    err_ << fmt::format("\rwriting: {} chunks, {} bytes", chunks, total);
  }
  err_.flush();
}

StreamWriteResult StreamWrite(RPCCaller& caller, const std::string& path, const ContentReader& read,
                              bool create_parents, bool append, int64_t chunk_size,
                              WriteProgress* progress) {
  const auto size = static_cast<size_t>(chunk_size > 0 ? chunk_size : names::kDefaultChunkSize);
  std::string buf(size, '\0');
  int64_t index = 0;
  int64_t total = 0;
  for (;;) {
    size_t n = 0;
    bool end = false;
    util::Status read_status;
    while (n < size) {
      auto got = read(buf.data() + n, size - n);
      if (!got) {
        read_status = util::Fail(got.error());
        break;
      }
      if (*got == 0) {
        end = true;
        break;
      }
      n += *got;
    }
    if (n > 0) {
      const bool first = index == 0;
      Params params = {{names::kPathKey, path},
                       {names::kContentKey, util::Base64Encode(std::string_view(buf.data(), n))},
                       {names::kEncodingKey, names::kBase64},
                       {names::kCreateParentsKey, first ? create_parents : false},
                       {names::kAppendKey, first ? append : true}};
      if (auto sent = caller.Call(names::kWrite, params); !sent) {
        return {util::Failf("write chunk {} ({} bytes): {}", index, n, sent.error()), !first};
      }
      total += static_cast<int64_t>(n);
      if (progress != nullptr) progress->Report(index, total);
      ++index;
    }
    if (end) break;
    if (!read_status) return {util::Wrap(read_status.error(), "read the content"), index > 0};
  }
  if (index == 0) {
    auto sent = caller.Call(names::kWrite, Params{{names::kPathKey, path},
                                                  {names::kContentKey, ""},
                                                  {names::kEncodingKey, names::kBase64},
                                                  {names::kCreateParentsKey, create_parents},
                                                  {names::kAppendKey, append}});
    if (!sent) return {util::Wrap(sent.error(), "write an empty content"), false};
  }
  return {{}, true};
}

util::Status RunFsWrite(const util::Context& ctx, const FsIo& io,
                        const std::vector<std::string>& args, const FsWriteOptions& options) {
  VELDRIN_TRY_ASSIGN(FsTarget target, ResolveFsTarget(ctx, io, args, 1));
  const std::string& path = target.paths[0];
  VELDRIN_TRY_ASSIGN(OpenedSource source, OpenSource(io, options));
  if (source.source != Source::kContent) {
    if (options.encoding_given && options.encoding != names::kBase64) {
      *io.err << "Warning: --encoding applies to --content only; the content is sent as base64\n";
    }
    if (options.EffectiveAtomic() && options.append) {
      return util::FailKind(util::ErrorKind::kInvalidArgument,
                            "--atomic and --append cannot be used together with --file or --stdin");
    }
  }
  return WithFsChannel(ctx, io, target.instance, kWhat, [&](RPCCaller& caller) {
    if (source.source == Source::kContent) return WriteContent(caller, io, path, options);
    return WriteStream(caller, io, path, options, source);
  });
}

}  // namespace veldrin::remote
