#include "remote/fs_ops.h"

namespace veldrin::remote {

namespace names = fs_names;
using Params = nlohmann::ordered_json;

util::Status RunFsMove(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args) {
  VELDRIN_TRY_ASSIGN(FsTarget target, ResolveFsTarget(ctx, io, args, 2));
  return RunFsCall(ctx, io, target.instance, "move the path", names::kMove,
                   {{names::kPathKey, target.paths[0]}, {names::kNewPathKey, target.paths[1]}});
}

util::Status RunFsCopy(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args, bool recursive) {
  VELDRIN_TRY_ASSIGN(FsTarget target, ResolveFsTarget(ctx, io, args, 2));
  return RunFsCall(ctx, io, target.instance, "copy the path", names::kCopy,
                   {{names::kPathKey, target.paths[0]},
                    {names::kNewPathKey, target.paths[1]},
                    {names::kRecursiveKey, recursive}});
}

util::Status RunFsSearch(const util::Context& ctx, const FsIo& io,
                         const std::vector<std::string>& args, const FsSearchOptions& options) {
  VELDRIN_TRY_ASSIGN(FsTarget target, ResolveFsTarget(ctx, io, args, 1));
  Params params = {{names::kPathKey, target.paths[0]},
                   {names::kPatternKey, options.pattern},
                   {names::kMaxDepthKey, options.max_depth}};
  if (!options.type.empty()) params[names::kTypeKey] = options.type;
  return RunFsCall(ctx, io, target.instance, "search the folder", names::kSearch, params);
}

}  // namespace veldrin::remote
