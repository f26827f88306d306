#pragma once

#include <string>

#include "util/duration.h"
#include "util/error.h"

namespace veldrin::installers {

/// The most of a probe's standard output that is kept.
inline constexpr size_t kMaxProbeOutputBytes = size_t{64} * 1024;

/// Runs the executable once with the one argument (no shell, standard input and error on the
/// null device) and returns its standard output. At the limit its whole process group is killed
/// and the wait ends, even when a descendant still holds the output open. A start failure, a
/// non-zero exit or the limit is an error.
util::Result<std::string> ProbeVersionOutput(const std::string& path, const std::string& argument,
                                             util::Duration limit);

}  // namespace veldrin::installers
