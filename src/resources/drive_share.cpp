/*
 * Turns the `public` and `share` command groups into single REST calls whose replies are printed.
 * Each command's lambda copies its flags and arguments into an options struct or strings and calls
 * one of the Run functions, which builds the request path or body and hands it to
 * client::CallAndPrint with the command's own streams. The path and body builders send nothing
 * themselves, so their results can be checked without a network. No state is kept between calls.
 */
#include "resources/drive_share.h"

#include <fmt/format.h>

#include "client/call_and_print.h"
#include "resources/names.h"
#include "util/url.h"

namespace veldrin::resources {
namespace {

using cli::Args;
using cli::Command;
using cli::RunContext;

// The two listings take the same flags and ignore their arguments.
std::unique_ptr<Command> ListCommand(const char* short_desc,
                                     util::Status (*run)(const util::Context&, const ResourceIo&,
                                                         const PageOptions&)) {
  // The lambda captures `run` by value because it is called long after this function has returned.
  auto cmd = NewSubcommand(
      "list", short_desc, cli::ArbitraryArgs(),
      [run](Command& c, const Args&, const RunContext& r) {
        // PageOptions is filled by position, limit first. Both members are int64_t, so swapping
        // the two values would still compile and page wrongly.
        return run(r.ctx, IoOf(c), {c.Flags().IntValue("limit"), c.Flags().IntValue("offset")});
      });
  // These defaults repeat those of PageOptions. The command line always passes the flag values, so
  // a change in the struct alone would not reach it.
  cmd->Flags().Int("limit", "", 100, "most entries to list");
  cmd->Flags().Int("offset", "", 0, "Offset");
  return cmd;
}

}  // namespace

// Both terms may be set, and preview then comes first: the path ends in
// "?preview=true&download=true". With download alone it ends in "?download=true", and with neither
// there is no "?" at all.
std::string PublicGetPath(const std::string& drive_path, const PublicGetOptions& options) {
  std::string path = kPublicFilePrefix + DrivePath(drive_path);
  std::string query;
  if (options.preview) query = kPublicPreviewTerm;
  // The "&" depends on whether preview has already put something into `query`. The std::string
  // conversion is needed because two C strings cannot be joined with +.
  if (options.download) query += (query.empty() ? "" : "&") + std::string(kPublicDownloadTerm);
  if (!query.empty()) path += "?" + query;
  return path;
}

// The id sits in the middle of the path, so it is escaped to keep a "/" or "?" in it from changing
// the request's shape. Id "s1" with sub path "docs" gives "/v1/drive/shared/s1/access?path=docs";
// an empty sub path leaves the query out.
std::string ShareAccessPath(const std::string& share_id, const std::string& sub_path) {
  std::string path = kShareAccessPrefix + util::PathEscape(share_id) + kShareAccessSuffix;
  if (!sub_path.empty()) path += kShareAccessTerm + util::QueryEscape(sub_path);
  return path;
}

nlohmann::ordered_json ShareCreateBody(const std::string& drive_path,
                                       const ShareCreateOptions& options) {
  // The expiry is put in even when empty, unlike the name. std::map orders its keys, so a named
  // share is handed on as expires_in, name, path, whatever the order of insertion here.
  std::map<std::string, nlohmann::ordered_json> members = {{kShareKeyPath, drive_path},
                                                           {kShareKeyExpires, options.expires}};
  if (!options.name.empty()) members[kShareKeyName] = options.name;
  return SortedObject(members);
}

util::Status RunDrivePublicList(const util::Context& ctx, const ResourceIo& io,
                                const PageOptions& options) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "GET",
                              fmt::format(kPublicListFormat, options.limit, options.offset),
                              std::nullopt, "list public files");
}

// The path names the file completely, so this POST carries no body.
util::Status RunDrivePublish(const util::Context& ctx, const ResourceIo& io,
                             const std::string& drive_path) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "POST", kPublishPrefix + DrivePath(drive_path),
                              std::nullopt, "publish file");
}

util::Status RunDrivePublicGet(const util::Context& ctx, const ResourceIo& io,
                               const std::string& drive_path, const PublicGetOptions& options) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "GET", PublicGetPath(drive_path, options),
                              std::nullopt, "get public file");
}

util::Status RunDriveShareList(const util::Context& ctx, const ResourceIo& io,
                               const PageOptions& options) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "GET",
                              fmt::format(kShareListFormat, options.limit, options.offset),
                              std::nullopt, "list shares");
}

// The drive path travels in the JSON body here, so it does not go through DrivePath as it does for
// publish and public get. The URL is the one the listing reads, without its query; the POST method
// makes it a create.
util::Status RunDriveShareCreate(const util::Context& ctx, const ResourceIo& io,
                                 const std::string& drive_path, const ShareCreateOptions& options) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "POST", kShareCreatePath,
                              ShareCreateBody(drive_path, options), "create share");
}

util::Status RunDriveShareGet(const util::Context& ctx, const ResourceIo& io,
                              const std::string& share_id) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "GET",
                              kSharePrefix + util::PathEscape(share_id), std::nullopt, "get share");
}

util::Status RunDriveShareAccess(const util::Context& ctx, const ResourceIo& io,
                                 const std::string& share_id, const std::string& sub_path) {
  return client::CallAndPrint(ctx, *io.out, *io.err, "GET", ShareAccessPath(share_id, sub_path),
                              std::nullopt, "access share");
}

std::unique_ptr<Command> NewDrivePublicCommand() {
  auto group = std::make_unique<Command>("public", "Manage your public files");
  group->AddCommand(ListCommand("List your public files", RunDrivePublicList));
  group->AddCommand(NewSubcommand("publish <drive-path>", "Make a drive file public",
                                  cli::ExactArgs(1),
                                  [](Command& c, const Args& args, const RunContext& r) {
                                    return RunDrivePublish(r.ctx, IoOf(c), args[0]);
                                  }));
  auto get = NewSubcommand("get <drive-path>", "Show a public file", cli::ExactArgs(1),
                           [](Command& c, const Args& args, const RunContext& r) {
                             // Filled by position as well: preview, then download, in the order
                             // PublicGetOptions declares them.
                             return RunDrivePublicGet(
                                 r.ctx, IoOf(c), args[0],
                                 {c.Flags().BoolValue("preview"), c.Flags().BoolValue("download")});
                           });
  get->Flags().Bool("preview", "", false, "ask for the preview link");
  get->Flags().Bool("download", "", false, "ask for the download link");
  // The move empties `get`, so its flags have to be declared before this line.
  group->AddCommand(std::move(get));
  return group;
}

std::unique_ptr<Command> NewDriveShareCommand() {
  auto group = std::make_unique<Command>("share", "Manage the shares of your drive");
  group->AddCommand(ListCommand("List your shares", RunDriveShareList));
  auto create = NewSubcommand("create <drive-path>", "Share a drive path", cli::ExactArgs(1),
                              [](Command& c, const Args& args, const RunContext& r) {
                                return RunDriveShareCreate(r.ctx, IoOf(c), args[0],
                                                           {c.Flags().StringValue("expires"),
                                                            c.Flags().StringValue("name")});
                              });
  // ShareCreateBody does not check the expiry, so the demand for one is made here, on the flag.
  // Code that calls RunDriveShareCreate directly has to set it itself.
  create->Flags()
      .String("expires", "", "", "when the share ends, as the platform reads it")
      .required = true;
  create->Flags().String("name", "", "", "a name for the share");
  group->AddCommand(std::move(create));
  group->AddCommand(NewSubcommand("get <share-id>", "Show a share", cli::ExactArgs(1),
                                  [](Command& c, const Args& args, const RunContext& r) {
                                    return RunDriveShareGet(r.ctx, IoOf(c), args[0]);
                                  }));
  auto access = NewSubcommand(
      "access <share-id>", "Show what a share gives access to", cli::ExactArgs(1),
      [](Command& c, const Args& args, const RunContext& r) {
        return RunDriveShareAccess(r.ctx, IoOf(c), args[0], c.Flags().StringValue("path"));
      });
  // Left at its empty default, the flag makes ShareAccessPath drop the query, so the request is
  // for the share as a whole.
  access->Flags().String("path", "", "", "a path inside the shared folder");
  group->AddCommand(std::move(access));
  return group;
}

}  // namespace veldrin::resources
