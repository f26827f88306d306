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
/// True for a byte that continues a UTF-8 character (10xxxxxx), false for one that starts one.
constexpr bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
/// The length of the valid UTF-8 sequence that starts the text (1 for ASCII), 0 when it is not
/// one: a stray continuation byte, a cut sequence, an overlong form, a surrogate or a code point
/// past U+10FFFF. The text must not be empty.
size_t Utf8SequenceLength(std::string_view s);
/// The text without the continuation bytes it starts with (at most four): what is left of a
/// character whose first bytes were cut off before the text.
std::string_view SkipPartialUtf8(std::string_view s);

enum class HexCase { kLower, kUpper };
/// Appends the byte as two hex digits, the high one first.
void AppendHex(std::string& out, unsigned char byte, HexCase letters = HexCase::kLower);
/// Every byte as two hex digits.
std::string HexEncode(std::string_view bytes, HexCase letters = HexCase::kLower);

/// What EscapeControls escapes besides the control characters.
struct ControlEscapes {
  /// '"' and '\' get a backslash before them.
  bool quotes = false;
  /// Bytes from 0x80 on are written as "\xNN" too, so that only printable ASCII is left.
  bool non_ascii = false;
};
/// The text with each control character (below 0x20, and 0x7F) written as "\x" and two
/// lower-case hex digits, so that a text from outside cannot drive the terminal it is shown on.
std::string EscapeControls(std::string_view text, ControlEscapes also = {});

/// A text that came from a server, fit for one line of an error or a notice: every control
/// character (C0, DEL and the C1 range U+0080 to U+009F) and every byte that is not part of valid
/// UTF-8 is written as "\x" and two lower-case hex digits, per byte. Cut it with CutUtf8 first.
std::string EscapeServerText(std::string_view text);

}  // namespace veldrin::util
