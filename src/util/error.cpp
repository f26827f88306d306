#include "util/error.h"

#include <cerrno>
#include <cstring>

namespace veldrin::util {

std::string Error::Text() const {
  std::string text = message_;
  for (const Error* cause = cause_.get(); cause != nullptr; cause = cause->cause_.get()) {
    if (cause->message_.empty()) continue;
    if (!text.empty()) text += ": ";
    text += cause->message_;
  }
  return text;
}

ErrorKind Error::Kind() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ != ErrorKind::kGeneric) return e->kind_;
  }
  return ErrorKind::kGeneric;
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

int Error::HttpStatus() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == ErrorKind::kHttp) return e->http_status_;
  }
  return 0;
}

Error Error::Wrap(std::string context) const {
  Error outer(std::move(context));
  outer.cause_ = std::make_shared<const Error>(*this);
  return outer;
}

namespace {

ErrorKind KindOfErrno(int errnum) {
  switch (errnum) {
    case ENOENT:
      return ErrorKind::kNotFound;
    case EACCES:
    case EPERM:
      return ErrorKind::kPermissionDenied;
    case EEXIST:
      return ErrorKind::kAlreadyExists;
    case ETIMEDOUT:
      return ErrorKind::kTimeout;
    case ECANCELED:
      return ErrorKind::kCancelled;
    default:
      return ErrorKind::kIo;
  }
}

}  // namespace

Error ErrnoError(std::string context, int errnum) {
  return Error(std::strerror(errnum), KindOfErrno(errnum)).Wrap(std::move(context));
}

Error CodeError(std::string context, const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return ErrnoError(std::move(context), ec.value());
  }
  return Error(ec.message(), ErrorKind::kIo).Wrap(std::move(context));
}

}  // namespace veldrin::util
