#include "remote/fs_read.h"

#include <fmt/format.h>

namespace veldrin::remote {

namespace names = fs_names;
using Json = nlohmann::json;
using Params = nlohmann::ordered_json;

util::Status RunFsList(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args, bool recursive) {
  VELDRIN_TRY_ASSIGN(FsTarget target, ResolveFsTarget(ctx, io, args, 1));
  return RunFsCall(ctx, io, target.instance, "list the folder", names::kList,
                   {{names::kPathKey, target.paths[0]}, {names::kRecursiveKey, recursive}});
}

util::Status RunFsStat(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args) {
  VELDRIN_TRY_ASSIGN(FsTarget target, ResolveFsTarget(ctx, io, args, 1));
  return RunFsCall(ctx, io, target.instance, "look up the path", names::kStat,
                   {{names::kPathKey, target.paths[0]}});
}

util::Status RunFsRead(const util::Context& ctx, const FsIo& io,
                       const std::vector<std::string>& args, const FsReadOptions& options) {
  VELDRIN_TRY_ASSIGN(FsTarget target, ResolveFsTarget(ctx, io, args, 1));
  const Params params = {{names::kPathKey, target.paths[0]},
                         {names::kEncodingKey, options.encoding},
                         {names::kOffsetKey, options.offset},
                         {names::kLimitKey, options.limit}};
  constexpr const char* kWhat = "read the file";
  return WithFsChannel(ctx, io, target.instance, kWhat, [&](RPCCaller& caller) -> util::Status {
    VELDRIN_TRY_ASSIGN(Json value, FsCall(caller, kWhat, names::kRead, params));
    if (!io.TextMode()) {
      io.Print(value);
      return {};
    }
    // The content goes out as the service sent it, whatever its encoding: a reply without a
    // text content writes nothing.
    if (value.is_object()) {
      auto content = value.find(names::kContentKey);
      if (content != value.end() && content->is_string()) {
        *io.out << content->get_ref<const std::string&>();
        io.out->flush();
      }
    }
    return {};
  });
}

util::Status RunFsDelete(const util::Context& ctx, const FsIo& io,
                         const std::vector<std::string>& args, bool recursive) {
  VELDRIN_TRY_ASSIGN(FsTarget target, ResolveFsTarget(ctx, io, args, 1));
  const std::string& path = target.paths[0];
  constexpr const char* kWhat = "delete the path";
  return WithFsChannel(ctx, io, target.instance, kWhat, [&](RPCCaller& caller) -> util::Status {
    VELDRIN_TRY_ASSIGN(Json value,
                       FsCall(caller, kWhat, names::kDelete,
                              Params{{names::kPathKey, path}, {names::kRecursiveKey, recursive}}));
    *io.err << fmt::format("Deleted {}\n", path);
    io.err->flush();
    io.Print(value);
    return {};
  });
}

}  // namespace veldrin::remote
