#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace veldrin::util {

/// A place between two members of a container, just past a value, where re-encoding a checked
/// text can start afresh: its offset and the containers open there, outermost first ('{' or '[').
struct JSONResumePoint {
  size_t offset = 0;
  std::string open;
};

/// What the check of a text found: whether it holds exactly one JSON value and, for a large text
/// checked on its way in, the places where it can be re-encoded in pieces.
struct JSONCheck {
  Status status;
  std::vector<JSONResumePoint> resume_points;
};

/// A JSON text passed on unparsed: a reply kept exactly as it came, to be re-encoded later.
struct RawJSON {
  std::string text;
  /// Set by a decoder that has checked the text to hold exactly one JSON value, so that the
  /// printer does not scan it a second time before it writes it.
  bool checked = false;
  /// Of a checked text, in increasing order: the pieces between them are re-encoded at once.
  std::vector<JSONResumePoint> resume_points;
};

/// Checks that the text holds exactly one JSON value, with only white space around it.
Status ValidateJSON(std::string_view text);

/// Runs the check of `ValidateJSON` on a thread of its own while the text is still being
/// received, so that it is done about when the last byte is in. The bytes arrive in order into one
/// buffer that does not move until `Finish`; `expected` is the length announced for them.
/// Destroyed without `Finish`, the check is abandoned. On the way it notes a resume point about
/// every `resume_every` bytes.
class JSONArrivalCheck {
 public:
  struct State;
  static constexpr size_t kResumeEvery = size_t{256} * 1024;
  JSONArrivalCheck(const char* text, size_t expected, size_t resume_every = kResumeEvery);
  ~JSONArrivalCheck();
  JSONArrivalCheck(const JSONArrivalCheck&) = delete;
  JSONArrivalCheck& operator=(const JSONArrivalCheck&) = delete;

  /// The length the text was announced with.
  size_t expected() const;
  /// The first `total` bytes are in place.
  void Arrived(size_t total);
  /// The text is complete with `total` bytes: waits for the check and gives its result, the
  /// status `ValidateJSON` gives for those bytes, with the resume points of a valid text.
  JSONCheck Finish(size_t total);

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

/// The same output for a checked text with its resume points: the pieces between them are
/// re-encoded on up to `threads` threads at once (0: as many as the machine has, up to four) and
/// handed to the sink in order, from whichever thread finished them, one at a time.
Status ReformatJSON(std::string_view text, std::string_view indent, const TextSink& sink,
                    const std::vector<JSONResumePoint>& points, unsigned threads = 0);

}  // namespace veldrin::util
