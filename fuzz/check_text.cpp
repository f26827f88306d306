/*
 * Turns fuzzer input into text and text into printable failure messages.
 */
#include "check_text.h"

#include "util/strings.h"

namespace veldrin::fuzz {

std::string_view AsText(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

std::string Shown(std::string_view text) {
  // The cut comes before escaping, so this counts input bytes and the result may be longer.
  constexpr size_t kMaxShown = 300;
  return "\"" +
         util::EscapeControls(text.substr(0, kMaxShown), {.quotes = true, .non_ascii = true}) +
         (text.size() > kMaxShown ? "\"..." : "\"");
}

}  // namespace veldrin::fuzz
