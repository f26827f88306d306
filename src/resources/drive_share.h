#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/command.h"
#include "resources/rest_call.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::resources {

/// `drive public`: list, publish and show public files.
std::unique_ptr<cli::Command> NewDrivePublicCommand();
/// `drive share`: list, create, show and access shares.
std::unique_ptr<cli::Command> NewDriveShareCommand();

struct PageOptions {
  int64_t limit = 100;
  int64_t offset = 0;
};

struct PublicGetOptions {
  bool preview = false;
  bool download = false;
};

struct ShareCreateOptions {
  std::string expires;
  /// Sent only when not empty.
  std::string name;
};

/// The request paths of the public-file and share commands.
std::string PublicGetPath(const std::string& drive_path, const PublicGetOptions& options);
std::string ShareAccessPath(const std::string& share_id, const std::string& sub_path);
/// The create body: `path` as typed, the expiry, and the name when there is one, keys sorted.
nlohmann::ordered_json ShareCreateBody(const std::string& drive_path,
                                       const ShareCreateOptions& options);

util::Status RunDrivePublicList(const util::Context& ctx, const ResourceIo& io,
                                const PageOptions& options);
util::Status RunDrivePublish(const util::Context& ctx, const ResourceIo& io,
                             const std::string& drive_path);
util::Status RunDrivePublicGet(const util::Context& ctx, const ResourceIo& io,
                               const std::string& drive_path, const PublicGetOptions& options);
util::Status RunDriveShareList(const util::Context& ctx, const ResourceIo& io,
                               const PageOptions& options);
util::Status RunDriveShareCreate(const util::Context& ctx, const ResourceIo& io,
                                 const std::string& drive_path, const ShareCreateOptions& options);
util::Status RunDriveShareGet(const util::Context& ctx, const ResourceIo& io,
                              const std::string& share_id);
util::Status RunDriveShareAccess(const util::Context& ctx, const ResourceIo& io,
                                 const std::string& share_id, const std::string& sub_path);

}  // namespace veldrin::resources
