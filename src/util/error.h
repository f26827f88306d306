#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <utility>

namespace veldrin::util {

/// What went wrong, for callers that branch on the reason rather than the text.
enum class ErrorKind {
  kGeneric,
  kNotFound,
  kCancelled,
  kTimeout,
  kHttp,
  kInvalidArgument,
  kPermissionDenied,
  kAlreadyExists,
  kIo,
  kParse,
};

/// An error value: a message, an optional kind (with the HTTP status for kHttp) and the error that
/// caused it. The text of a wrapped error reads "context: cause".
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kGeneric, int http_status = 0)
      : message_(std::move(message)), kind_(kind), http_status_(http_status) {}

  /// The whole chain: this message, then each cause after ": ".
  std::string Text() const;
  /// This error's own message, without its causes.
  const std::string& Message() const { return message_; }
  /// The kind of the innermost error that has one other than kGeneric.
  ErrorKind Kind() const;
  /// True when this error or one of its causes has the kind.
  bool Is(ErrorKind kind) const;
  /// The HTTP status of the first kHttp error in the chain, 0 without one.
  int HttpStatus() const;
  const Error* Cause() const { return cause_.get(); }

  /// A new error "context: this".
  Error Wrap(std::string context) const;

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::kGeneric;
  int http_status_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = tl::expected<T, Error>;
using Status = Result<void>;

inline tl::unexpected<Error> Fail(Error err) { return tl::unexpected<Error>(std::move(err)); }

/// A failure with a formatted message of the generic kind.
template <typename... Args>
tl::unexpected<Error> Failf(fmt::format_string<Args...> format, Args&&... args) {
  return Fail(Error(fmt::format(format, std::forward<Args>(args)...)));
}

/// A failure of a given kind with a formatted message.
template <typename... Args>
tl::unexpected<Error> FailKind(ErrorKind kind, fmt::format_string<Args...> format, Args&&... args) {
  return Fail(Error(fmt::format(format, std::forward<Args>(args)...), kind));
}

inline tl::unexpected<Error> Wrap(const Error& err, std::string context) {
  return Fail(err.Wrap(std::move(context)));
}

/// An error from an errno value, with the system's text: "open x: No such file or directory".
Error ErrnoError(std::string context, int errnum);
/// The same from a std::error_code.
Error CodeError(std::string context, const std::error_code& ec);

}  // namespace veldrin::util

template <>
struct fmt::formatter<veldrin::util::Error> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const veldrin::util::Error& err, FormatContext& ctx) const {
    std::string text = err.Text();
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};

/// Propagates a failure: evaluates the expression (a Result or a Status) once and, when it failed,
/// returns its error unchanged from the enclosing function, which returns a Result or a Status. A
/// statement of its own: `VELDRIN_TRY(Save(record));`.
#define VELDRIN_TRY(...) VELDRIN_TRY_IMPL_(VELDRIN_TRY_NAME_(__COUNTER__), __VA_ARGS__)

/// Declares or assigns `var` from the value of a Result, or returns its error unchanged from the
/// enclosing function: `VELDRIN_TRY_ASSIGN(auto text, ReadWholeFile(path));`. Several statements,
/// so it cannot stand alone as the body of an `if` without braces.
#define VELDRIN_TRY_ASSIGN(var, ...) \
  VELDRIN_TRY_ASSIGN_IMPL_(VELDRIN_TRY_NAME_(__COUNTER__), var, __VA_ARGS__)

#define VELDRIN_TRY_NAME_(n) VELDRIN_TRY_JOIN_(veldrin_try_, n)
#define VELDRIN_TRY_JOIN_(a, b) a##b
#define VELDRIN_TRY_IMPL_(tmp, ...)                                                  \
  do {                                                                               \
    if (auto&& tmp = (__VA_ARGS__); !tmp) return ::veldrin::util::Fail(tmp.error()); \
  } while (false)
// `var` is a declaration or an lvalue, so it cannot be put in parentheses.
#define VELDRIN_TRY_ASSIGN_IMPL_(tmp, var, ...)                   \
  auto tmp = (__VA_ARGS__);                                       \
  if (!tmp) return ::veldrin::util::Fail(std::move(tmp).error()); \
  var = std::move(*tmp)  // NOLINT(bugprone-macro-parentheses)
