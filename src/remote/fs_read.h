#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/fs_frame.h"
#include "remote/fs_names.h"

namespace veldrin::remote {

struct FsReadOptions {
  std::string encoding = fs_names::kUtf8;
  // Sent as given: the file service judges negative values.
  int64_t offset = 0;
  int64_t limit = fs_names::kDefaultReadLimit;
};

/// `[instance] folder`: the folder's entries, below it too with `recursive`.
util::Status RunFsList(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args, bool recursive);
/// `[instance] path`: the entry's facts.
util::Status RunFsStat(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args);
/// `[instance] file`: a window of the file. In text mode the reply's `content` is written as it
/// came, with nothing added; otherwise the whole reply is printed.
util::Status RunFsRead(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args, const FsReadOptions& options);
/// `[instance] path`: deletes the entry (a folder with everything below it with `recursive`) and
/// confirms it on standard error before the reply is printed.
util::Status RunFsDelete(const util::Context& ctx, const FsIo& io,
                         const std::vector<std::string>& args, bool recursive);

}  // namespace veldrin::remote
