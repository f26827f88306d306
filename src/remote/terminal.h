#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "instances/records.h"

// The frames of the instance's terminal, shared by `computer exec` and `computer shell`; each
// caller encodes them and explains a missing part in its own words.
namespace veldrin::remote {

/// The terminal-open request (id 1) of the given size.
instances::Json TerminalOpenRequest(int cols, int rows);

/// The terminal-input notification of the bytes typed.
instances::Json TerminalInputNotification(const std::string& terminal_id, std::string_view data);

/// The terminal id of the open request's reply: its result's non-empty "terminalId"; none when the
/// reply is no such object.
std::optional<std::string> TerminalIdOf(std::string_view reply);

/// The text of a terminal-output notification: its params' string "data"; none when absent. The
/// view points into `message`.
std::optional<std::string_view> TerminalOutputOf(const instances::Json& message);

}  // namespace veldrin::remote
