#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/fs_frame.h"
#include "remote/fs_names.h"

namespace veldrin::remote {

struct FsSearchOptions {
  std::string pattern;
  /// Left out of the request when empty.
  std::string type;
  int64_t max_depth = fs_names::kDefaultMaxDepth;
};

/// `[instance] source destination`: gives the entry its new path.
util::Status RunFsMove(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args);
/// `[instance] source destination`: copies the entry, a folder with everything below it with
/// `recursive`.
util::Status RunFsCopy(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args, bool recursive);
/// `[instance] folder`: the entries below the folder that match the pattern.
util::Status RunFsSearch(const util::Context& ctx, const FsIo& io,
                         const std::vector<std::string>& args, const FsSearchOptions& options);

}  // namespace veldrin::remote
