#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::util {

/// A JSON text passed on unparsed: a reply kept exactly as it came, to be re-encoded later.
struct RawJSON {
  std::string text;
  /// Set by a decoder that has checked the text to hold exactly one JSON value, so that the
  /// printer does not scan it a second time before it writes it.
  bool checked = false;
};

/// Checks that the text holds exactly one JSON value, with only white space around it.
Status ValidateJSON(std::string_view text);

/// Runs the check of `ValidateJSON` on a thread of its own while the text is still being
/// received, so that it is done about when the last byte is in. The bytes arrive in order into one
/// buffer that does not move until `Finish`; `expected` is the length announced for them.
/// Destroyed without `Finish`, the check is abandoned.
class JSONArrivalCheck {
 public:
  struct State;
  JSONArrivalCheck(const char* text, size_t expected);
  ~JSONArrivalCheck();
  JSONArrivalCheck(const JSONArrivalCheck&) = delete;
  JSONArrivalCheck& operator=(const JSONArrivalCheck&) = delete;

  /// The length the text was announced with.
  size_t expected() const;
  /// The first `total` bytes are in place.
  void Arrived(size_t total);
  /// The text is complete with `total` bytes: waits for the check and gives its result, the one
  /// `ValidateJSON` gives for those bytes.
  Status Finish(size_t total);

 private:
  std::unique_ptr<State> state_;
};

/// The offset just past the first JSON value of the text (leading white space skipped), for
/// readers that take the first value and leave what follows unread.
Result<size_t> FirstJSONValueEnd(std::string_view text);

/// Receives the output of ReformatJSON in pieces.
using TextSink = std::function<void(std::string_view)>;

/// Rewrites a JSON text token by token without building it in memory: compact when `indent` is
/// empty, else indented by `indent` per level. Keys keep their order and numbers their text;
/// strings keep their escapes, and "<", ">", "&", U+2028 and U+2029 in them are escaped as
/// EncodeJSON does, which also writes each byte of invalid UTF-8 as "\ufffd". The text must hold
/// exactly one value; on an error part of the output may already have reached the sink.
Status ReformatJSON(std::string_view text, std::string_view indent, const TextSink& sink);
Result<std::string> ReformatJSON(std::string_view text, std::string_view indent);

}  // namespace veldrin::util
