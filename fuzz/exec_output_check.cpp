/*
 * Cuts the input as if it were a remote run's terminal output and checks the shape of what
 * remains; an empty cut passes.
 */
#include <string_view>

#include "check_text.h"
#include "checks.h"
#include "remote/exec.h"

namespace veldrin::fuzz {

util::Status CheckExecOutput(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  // Short markers, so that the fuzzer finds them.
  const remote::ExecResult cut = remote::CutExecOutput(text, "S", "E", "cmd");
  const std::string& out = cut.output;
  if (out.empty()) return {};
  if (out.back() != '\n' || out.find('\r') != std::string::npos) {
    return util::Failf("exec output: {} cut to {}, which does not end in one line break",
                       Shown(text), Shown(out));
  }
  // Without its final line break the output must neither be empty nor touch white space, so
  // "a\n\n" fails here on the second break.
  const std::string_view body(out.data(), out.size() - 1);
  const auto space = std::string_view(" \t\n\r\f\v");
  if (body.empty() || space.find(body.front()) != std::string_view::npos ||
      space.find(body.back()) != std::string_view::npos) {
    return util::Failf("exec output: {} cut to {}, which is not trimmed", Shown(text), Shown(out));
  }
  return {};
}

}  // namespace veldrin::fuzz
