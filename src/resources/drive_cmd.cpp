#include "resources/drive_cmd.h"

#include <fmt/format.h>

#include "client/call_and_print.h"
#include "resources/drive_download.h"
#include "resources/drive_share.h"
#include "resources/drive_upload.h"
#include "resources/names.h"
#include "util/url.h"

namespace veldrin::resources {

using cli::Args;
using cli::Command;
using cli::RunContext;

std::string DriveListPath(const DriveListOptions& options) {
  return fmt::format(kDriveListFormat, DrivePath(options.folder), options.limit, options.offset);
}

std::string DriveSearchPath(const std::string& query, int64_t limit) {
  return fmt::format(kDriveSearchFormat, util::QueryEscape(query), limit);
}

util::Status RunDriveList(const util::Context& ctx, const ResourceIo& io,
                          const DriveListOptions& options) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "GET", DriveListPath(options), std::nullopt,
                              "list folder");
}

util::Status RunDriveCreateFolder(const util::Context& ctx, const ResourceIo& io,
                                  const std::string& path) {
  // The folder request's only member, its metadata, is never filled, so the body is "{}".
  return client::CallAndPrint(ctx, *io.out, *io.err, "POST", kDriveFolderPrefix + DrivePath(path),
                              nlohmann::ordered_json::object(), "create folder");
}

util::Status RunDriveStat(const util::Context& ctx, const ResourceIo& io, const std::string& path) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "GET", kDriveStatPrefix + DrivePath(path),
                              std::nullopt, "stat drive entry");
}

util::Status RunDriveSearch(const util::Context& ctx, const ResourceIo& io,
                            const std::string& query, int64_t limit) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "GET", DriveSearchPath(query, limit),
                              std::nullopt, "search drive");
}

util::Status RunDriveCopy(const util::Context& ctx, const ResourceIo& io, const std::string& from,
                          const std::string& to) {
  // `user_id` stays empty and is left out; the copy is never a link.
  const nlohmann::ordered_json body = {{"from_path", from}, {"link", false}};
  return client::CallAndPrint(ctx, *io.out, *io.err, "POST", kDriveCopyPrefix + DrivePath(to), body,
                              "copy drive entry");
}

std::unique_ptr<Command> NewDriveCommand() {
  auto drive = std::make_unique<Command>("drive", "Manage the files of your drive");

  auto list = NewSubcommand("ls [folder]", "List a folder of your drive", cli::MaximumArgs(1),
                            [](Command& c, const Args& args, const RunContext& r) {
                              DriveListOptions options;
                              if (!args.empty()) options.folder = args[0];
                              options.limit = c.Flags().IntValue("limit");
                              options.offset = c.Flags().IntValue("offset");
                              return RunDriveList(r.ctx, IoOf(c), options);
                            });
  list->Flags().Int("limit", "", 20, "most entries to list");
  list->Flags().Int("offset", "", 0, "Offset");
  drive->AddCommand(std::move(list));

  drive->AddCommand(NewSubcommand("mkdir <path>", "Create a folder on your drive",
                                  cli::ExactArgs(1),
                                  [](Command& c, const Args& args, const RunContext& r) {
                                    return RunDriveCreateFolder(r.ctx, IoOf(c), args[0]);
                                  }));
  drive->AddCommand(NewSubcommand("stat <path>", "Show a file or folder of your drive",
                                  cli::ExactArgs(1),
                                  [](Command& c, const Args& args, const RunContext& r) {
                                    return RunDriveStat(r.ctx, IoOf(c), args[0]);
                                  }));
  drive->AddCommand(NewDriveUploadCommand());

  auto search =
      NewSubcommand("search <query>", "Search your drive", cli::ExactArgs(1),
                    [](Command& c, const Args& args, const RunContext& r) {
                      return RunDriveSearch(r.ctx, IoOf(c), args[0], c.Flags().IntValue("limit"));
                    });
  search->Flags().Int("limit", "", 100, "most results to show");
  drive->AddCommand(std::move(search));

  drive->AddCommand(NewSubcommand("cp <source> <destination>",
                                  "Copy a file or folder on your drive", cli::ExactArgs(2),
                                  [](Command& c, const Args& args, const RunContext& r) {
                                    return RunDriveCopy(r.ctx, IoOf(c), args[0], args[1]);
                                  }));
  drive->AddCommand(NewDriveDownloadCommand());
  drive->AddCommand(NewDriveShareCommand());
  drive->AddCommand(NewDrivePublicCommand());
  return drive;
}

}  // namespace veldrin::resources
