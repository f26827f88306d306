#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace veldrin::provision {

/// "install", "upgrade", "up-to-date" or "downgrade" for an installed and a published version.
std::string UpdateStatusWord(std::string_view current, std::string_view latest);

/// Writes the current and the latest version under `label`, and a remark for "up-to-date" and
/// "downgrade". Write errors are ignored.
void FormatUpdateNotice(std::ostream& out, std::string_view label, std::string_view current,
                        std::string_view latest, std::string_view status_word);

}  // namespace veldrin::provision
