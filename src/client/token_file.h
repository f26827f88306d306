#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::client {

/// Reads a file that holds tokens. It is refused unless it is a regular file of this user that
/// nobody else may read or write; a symbolic link is never followed.
util::Result<std::string> ReadTokenFile(const std::string& path);

/// Makes the folder of a token file and its missing ancestors owner-only (0700); an existing
/// folder, also one reached through a symbolic link, is used as it is.
util::Status MakeTokenFolder(const std::string& dir);

/// Writes a file that holds tokens: missing folders are made as MakeTokenFolder does, the data goes
/// through a fresh, exclusively created temporary file (0600) that is synced and renamed over the
/// target, and removed on any failure.
util::Status WriteTokenFile(const std::string& path, std::string_view data);

/// How old a temporary file of an atomic write must be before it counts as left behind.
inline constexpr auto kStaleTempFileAge = std::chrono::minutes(5);

/// Removes from the folder the temporary files of atomic writes that were killed between writing
/// and renaming (regular files named ".tmp-<pid>-<12 hex digits>", older than
/// kStaleTempFileAge): they may hold tokens. A younger one may be another run's write in flight.
/// Nothing is reported.
void RemoveStaleTempFiles(const std::string& dir);

}  // namespace veldrin::client
