#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "provision/spinner.h"

namespace veldrin::provision {

/// Exactly the last `limit` bytes written; the cut may fall inside a character.
class TailBuffer {
 public:
  explicit TailBuffer(size_t limit = 400) : limit_(limit) {}
  void Write(std::string_view bytes);
  const std::string& Data() const { return data_; }
  /// The content trimmed of white space.
  std::string String() const;

 private:
  size_t limit_;
  std::string data_;
};

/// Turns output into spinner subtitles, one per non-empty line ("\n" or "\r" ends a line); of a
/// line that does not end, exactly the last 4096 bytes are kept. Safe to write from several
/// threads.
class SpinnerLineWriter {
 public:
  /// Lines become the spinner's subtitle.
  explicit SpinnerLineWriter(const ProgressSpinner& spinner);
  /// Lines go to `on_line`.
  explicit SpinnerLineWriter(std::function<void(const std::string&)> on_line)
      : on_line_(std::move(on_line)) {}
  void Write(std::string_view bytes);
  std::string Pending() const;

 private:
  std::function<void(const std::string&)> on_line_;
  mutable std::mutex mu_;
  std::string pending_;
};

}  // namespace veldrin::provision
