#include "remote/fs_cmd.h"

#include <string>

#include "remote/fs_frame.h"
#include "remote/fs_names.h"
#include "remote/fs_ops.h"
#include "remote/fs_read.h"
#include "remote/fs_write.h"

namespace veldrin::remote {
namespace {

namespace names = fs_names;
using cli::Args;
using cli::Command;
using cli::RunContext;

using FsRun = std::function<util::Status(const util::Context&, const FsIo&, Command&, const Args&)>;

// Every subcommand takes an optional instance first, then `path_count` paths.
std::unique_ptr<Command> Sub(const char* use, const char* short_desc, size_t path_count,
                             FsRun run) {
  return cli::NewSubcommand(
      use, short_desc, cli::RangeArgs(path_count, path_count + 1),
      [run = std::move(run)](Command& c, const Args& args, const RunContext& r) {
        return run(r.ctx, FsIoOf(c, r), c, args);
      });
}

using RecursiveRun = util::Status (*)(const util::Context&, const FsIo&,
                                      const std::vector<std::string>&, bool);

// A subcommand whose one option is the recursive switch.
std::unique_ptr<Command> RecursiveSub(const char* use, const char* short_desc, size_t path_count,
                                      RecursiveRun run, const char* usage) {
  auto cmd = Sub(use, short_desc, path_count,
                 [run](const util::Context& ctx, const FsIo& io, Command& c, const Args& args) {
                   return run(ctx, io, args, c.Flags().BoolValue(names::kRecursiveKey));
                 });
  cmd->Flags().Bool(names::kRecursiveKey, "", false, usage);
  return cmd;
}

void EncodingFlag(Command& cmd, const char* usage) {
  cmd.Flags().String("encoding", "", names::kUtf8, usage);
}

}  // namespace

FsWriteOptions FsWriteOptionsOf(Command& cmd) {
  const cli::FlagSet& flags = cmd.Flags();
  FsWriteOptions options;
  if (flags.Lookup("content")->Changed()) options.content = flags.StringValue("content");
  options.local_file = flags.StringValue("file");
  options.from_stdin = flags.BoolValue("stdin");
  options.encoding = flags.StringValue("encoding");
  options.encoding_given = flags.Lookup("encoding")->Changed();
  options.create_parents = flags.BoolValue("parents");
  options.append = flags.BoolValue("append");
  options.append_given = flags.Lookup("append")->Changed();
  options.atomic = flags.BoolValue("atomic");
  options.atomic_given = flags.Lookup("atomic")->Changed();
  options.chunk_size = flags.IntValue("chunk-size");
  return options;
}

std::unique_ptr<Command> NewComputerFsCommand() {
  auto fs = std::make_unique<Command>("fs", "Work with the files of an instance");

  fs->AddCommand(RecursiveSub("list [instance-id] <folder>", "List a folder of the instance", 1,
                              RunFsList, "list the folders below it too"));

  fs->AddCommand(Sub("stat [instance-id] <path>", "Show the details of a file or folder", 1,
                     [](const util::Context& ctx, const FsIo& io, Command&, const Args& args) {
                       return RunFsStat(ctx, io, args);
                     }));

  auto read = Sub("read [instance-id] <file>", "Print a file of the instance", 1,
                  [](const util::Context& ctx, const FsIo& io, Command& c, const Args& args) {
                    FsReadOptions options;
                    options.encoding = c.Flags().StringValue("encoding");
                    options.offset = c.Flags().IntValue("offset");
                    options.limit = c.Flags().IntValue("limit");
                    return RunFsRead(ctx, io, args, options);
                  });
  EncodingFlag(*read, "how the instance encodes the content (utf-8, base64)");
  read->Flags().Int("offset", "", 0, "the byte to start at");
  read->Flags().Int("limit", "", names::kDefaultReadLimit, "the most bytes to read");
  fs->AddCommand(std::move(read));

  auto write = Sub("write [instance-id] <file>", "Write a file of the instance", 1,
                   [](const util::Context& ctx, const FsIo& io, Command& c, const Args& args) {
                     return RunFsWrite(ctx, io, args, FsWriteOptionsOf(c));
                   });
  write->long_desc =
      "The content comes from --content (one request), --file or --stdin, or from standard input "
      "when it is piped. A file or standard input goes in chunks to a temporary file that takes "
      "the target's place at the end; --append or --atomic=false writes the target directly.";
  write->Flags().String("content", "", "", "the content to write");
  write->Flags().String("file", "", "", "a local file whose bytes to write");
  write->Flags().Bool("stdin", "", false, "write what standard input holds");
  EncodingFlag(*write, "how --content is encoded (utf-8, base64)");
  write->Flags().Bool("parents", "", false, "create the missing folders of the path");
  write->Flags().Bool("append", "", false, "append to the file");
  write->Flags().Bool("atomic", "", true, "replace the file in one step");
  write->Flags().Int("chunk-size", "", 0, "bytes per request").hidden = true;
  write->MarkFlagsMutuallyExclusive({"content", "file", "stdin"});
  fs->AddCommand(std::move(write));

  fs->AddCommand(RecursiveSub("delete [instance-id] <path>",
                              "Delete a file or folder of the instance", 1, RunFsDelete,
                              "delete a folder with everything in it"));

  fs->AddCommand(Sub("move [instance-id] <from> <to>", "Move a file or folder of the instance", 2,
                     [](const util::Context& ctx, const FsIo& io, Command&, const Args& args) {
                       return RunFsMove(ctx, io, args);
                     }));

  fs->AddCommand(RecursiveSub("copy [instance-id] <from> <to>",
                              "Copy a file or folder of the instance", 2, RunFsCopy,
                              "copy a folder with everything in it"));

  auto search = Sub("search [instance-id] <folder>", "Search the files below a folder", 1,
                    [](const util::Context& ctx, const FsIo& io, Command& c, const Args& args) {
                      FsSearchOptions options;
                      options.pattern = c.Flags().StringValue("pattern");
                      options.type = c.Flags().StringValue("type");
                      options.max_depth = c.Flags().IntValue("max-depth");
                      return RunFsSearch(ctx, io, args, options);
                    });
  search->Flags().String("pattern", "", "", "what the names must match").required = true;
  search->Flags().String("type", "", "", "only entries of this kind (file, dir)");
  search->Flags().Int("max-depth", "", names::kDefaultMaxDepth, "how many folders deep to look");
  fs->AddCommand(std::move(search));
  return fs;
}

}  // namespace veldrin::remote
