#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldrin::util {

/// Removes ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view TrimSpace(std::string_view s);
/// Removes every trailing occurrence of any of the characters.
std::string_view TrimRightChars(std::string_view s, std::string_view chars);
/// Removes every leading and trailing occurrence of any of the characters.
std::string_view TrimChars(std::string_view s, std::string_view chars);
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
bool EqualFold(std::string_view a, std::string_view b);
std::vector<std::string> Split(std::string_view s, char sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
/// The words of a text: the parts between runs of ASCII white space, none of them empty.
std::vector<std::string> Fields(std::string_view s);
/// Cuts a text to at most `max_bytes` bytes without splitting a UTF-8 character.
std::string_view CutUtf8(std::string_view s, size_t max_bytes);

}  // namespace veldrin::util
