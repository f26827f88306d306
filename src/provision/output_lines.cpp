#include "provision/output_lines.h"

#include <vector>

#include "util/strings.h"

namespace veldrin::provision {
namespace {

constexpr size_t kPendingLimit = 4096;

}  // namespace

void TailBuffer::Write(std::string_view bytes) {
  data_.append(bytes);
  if (data_.size() > limit_) data_.erase(0, data_.size() - limit_);
}

std::string TailBuffer::String() const { return std::string(util::TrimSpace(data_)); }

SpinnerLineWriter::SpinnerLineWriter(const ProgressSpinner& spinner)
    : on_line_([spinner](const std::string& line) { spinner.UpdateSubtitle(line); }) {}

void SpinnerLineWriter::Write(std::string_view bytes) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mu_);
    pending_.append(bytes);
    size_t start = 0;
    while (true) {
      const size_t end = pending_.find_first_of("\r\n", start);
      if (end == std::string::npos) break;
      std::string_view line =
          util::TrimSpace(std::string_view(pending_).substr(start, end - start));
      if (!line.empty()) lines.emplace_back(line);
      start = end + 1;
    }
    pending_.erase(0, start);
    if (pending_.size() > kPendingLimit) pending_.erase(0, pending_.size() - kPendingLimit);
  }
  for (const std::string& line : lines) on_line_(line);
}

std::string SpinnerLineWriter::Pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

}  // namespace veldrin::provision
