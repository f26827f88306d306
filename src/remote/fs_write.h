#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "remote/fs_frame.h"
#include "remote/fs_names.h"

namespace veldrin::remote {

struct FsWriteOptions {
  /// Set when the command line gave `--content`, even with an empty value.
  std::optional<std::string> content;
  std::string local_file;
  bool from_stdin = false;
  std::string encoding = fs_names::kUtf8;
  bool encoding_given = false;
  /// Sent as true on the first write request only.
  bool create_parents = false;
  bool append = false;
  bool append_given = false;
  bool atomic = true;
  bool atomic_given = false;
  /// 0: not given.
  int64_t chunk_size = 0;

  /// `atomic`, but off when the line gave `--append` and not `--atomic`.
  bool EffectiveAtomic() const { return atomic && !(append_given && !atomic_given); }
};

/// `[instance] file`: writes `--content` in one request, or a local file or standard input in
/// Base64 chunks; chunks go to a temporary path renamed over the file at the end in atomic mode.
util::Status RunFsWrite(const util::Context& ctx, const FsIo& io,
                        const std::vector<std::string>& args, const FsWriteOptions& options);

/// The chunk size: a positive option clamped to the limits, else a positive decimal value of the
/// environment variable clamped likewise, else the default.
int64_t ResolveWriteChunkSize(int64_t option);

/// The suffix of a write's temporary path: the time in nanoseconds, the process id and 12 random
/// hexadecimal digits (without them when the random source fails).
std::string AtomicTempSuffix(const platform::Clock& clock = platform::SystemClock());

/// Reads at most `size` bytes into `buf`; 0 at the end of the content.
using ContentReader = std::function<util::Result<size_t>(char* buf, size_t size)>;

/// The progress of a chunked write on standard error.
class WriteProgress {
 public:
  /// `size` is the content's length when it is known.
  WriteProgress(std::ostream& err, bool terminal, std::optional<int64_t> size,
                const platform::Clock& clock);
  /// After chunk `index` (from 0), with `total` bytes written so far: every 16th chunk a line, or
  /// on a terminal one line rewritten at most every 100 milliseconds.
  void Report(int64_t index, int64_t total);
  bool Terminal() const { return terminal_; }

 private:
  std::ostream& err_;
  bool terminal_;
  std::optional<int64_t> size_;
  const platform::Clock& clock_;
  std::optional<util::SteadyTime> last_;
};

struct StreamWriteResult {
  util::Status status;
  /// True once a write request succeeded, so the write path may hold something to clean up.
  bool wrote = false;
};

/// Sends the content in chunks of `chunk_size` bytes (0 or less: the default), each Base64 on its
/// own; the first carries `create_parents` and `append`, every later one false and true. An empty
/// content still sends one empty request.
StreamWriteResult StreamWrite(RPCCaller& caller, const std::string& path, const ContentReader& read,
                              bool create_parents, bool append, int64_t chunk_size,
                              WriteProgress* progress);

}  // namespace veldrin::remote
