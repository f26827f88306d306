#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/command.h"
#include "resources/rest_call.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::resources {

/// The `drive` group: list, folders, stat, upload, search, copy, download, `share` and `public`.
std::unique_ptr<cli::Command> NewDriveCommand();

struct DriveListOptions {
  std::string folder = "/";
  int64_t limit = 20;
  int64_t offset = 0;
};

/// The request paths of the simple drive commands.
std::string DriveListPath(const DriveListOptions& options);
std::string DriveSearchPath(const std::string& query, int64_t limit);

util::Status RunDriveList(const util::Context& ctx, const ResourceIo& io,
                          const DriveListOptions& options);
util::Status RunDriveCreateFolder(const util::Context& ctx, const ResourceIo& io,
                                  const std::string& path);
util::Status RunDriveStat(const util::Context& ctx, const ResourceIo& io, const std::string& path);
util::Status RunDriveSearch(const util::Context& ctx, const ResourceIo& io,
                            const std::string& query, int64_t limit);
/// Copies `from` (sent as typed) to the drive path `to`.
util::Status RunDriveCopy(const util::Context& ctx, const ResourceIo& io, const std::string& from,
                          const std::string& to);

}  // namespace veldrin::resources
