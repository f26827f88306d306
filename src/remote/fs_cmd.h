#pragma once

#include <memory>

#include "cli/command.h"
#include "remote/fs_write.h"

namespace veldrin::remote {

/// The `fs` group of `computer`: list, stat, read, write, delete, move, copy and search on the
/// files of an instance.
std::unique_ptr<cli::Command> NewComputerFsCommand();

/// The write subcommand's options as its parsed flags give them, with which of them the line set.
FsWriteOptions FsWriteOptionsOf(cli::Command& write);

}  // namespace veldrin::remote
