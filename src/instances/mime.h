#pragma once

#include <string_view>

namespace veldrin::instances {

/// The type of the built-in table for a file extension, dot included (".png"), in any letter
/// case; empty when the table has none. The machine's own type database is never consulted, so
/// an upload is typed alike everywhere.
std::string_view MimeTypeByExtension(std::string_view extension);

/// The type that the WHATWG content-sniffing rules give for a file's first bytes (only the first
/// 512 count): a known signature, else "text/plain; charset=utf-8" when no byte is binary, else
/// "application/octet-stream".
std::string_view SniffContentType(std::string_view head);

}  // namespace veldrin::instances
