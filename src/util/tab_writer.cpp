#include "util/tab_writer.h"

#include <algorithm>

#include "util/strings.h"

namespace veldrin::util {

size_t Utf8Width(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsUtf8Continuation(c); }));
}

void TabWriter::Write(std::string_view text) {
  for (char c : text) {
    if (c == '\t') {
      if (lines_.empty()) lines_.emplace_back();
      const size_t width = Utf8Width(cell_);
      lines_.back().push_back({std::move(cell_), width});
      cell_.clear();
    } else if (c == '\n') {
      if (lines_.empty()) lines_.emplace_back();
      const size_t width = Utf8Width(cell_);
      lines_.back().push_back({std::move(cell_), width});
      cell_.clear();
      const bool single_cell = lines_.back().size() == 1;
      lines_.emplace_back();
      if (single_cell) Flush();
    } else {
      if (lines_.empty()) lines_.emplace_back();
      cell_.push_back(c);
    }
  }
}

void TabWriter::Flush() {
  if (!cell_.empty()) {
    if (lines_.empty()) lines_.emplace_back();
    const size_t width = Utf8Width(cell_);
    lines_.back().push_back({std::move(cell_), width});
    cell_.clear();
  }
  // The open line after the last line end holds no cells; it is not a line of output. A last line
  // with cells but no line end is written without one.
  if (!lines_.empty() && lines_.back().empty()) {
    lines_.pop_back();
    last_unterminated_ = false;
  } else {
    last_unterminated_ = !lines_.empty();
  }
  FormatBlock(0, lines_.size());
  lines_.clear();
  widths_.clear();
  out_.flush();
}

void TabWriter::FormatBlock(size_t line0, size_t line1) {
  const size_t column = widths_.size();
  for (size_t current = line0; current < line1; ++current) {
    if (column + 1 >= lines_[current].size()) continue;
    // This line has a cell in the column: it starts a block that runs while lines have one.
    WriteLines(line0, current);
    line0 = current;
    size_t width = static_cast<size_t>(min_width_);
    for (; current < line1; ++current) {
      const Line& line = lines_[current];
      if (column + 1 >= line.size()) break;
      width = std::max(width, line[column].width + static_cast<size_t>(padding_));
    }
    widths_.push_back(width);
    FormatBlock(line0, current);
    widths_.pop_back();
    line0 = current;
    if (current == line1) return;
  }
  WriteLines(line0, line1);
}

void TabWriter::WriteLines(size_t line0, size_t line1) {
  for (size_t i = line0; i < line1; ++i) {
    const Line& line = lines_[i];
    for (size_t j = 0; j < line.size(); ++j) {
      const Cell& cell = line[j];
      out_ << cell.text;
      if (j < widths_.size() && j + 1 < line.size() && widths_[j] > cell.width) {
        out_ << std::string(widths_[j] - cell.width, pad_char_);
      }
    }
    if (!(last_unterminated_ && i + 1 == lines_.size())) out_ << '\n';
  }
}

}  // namespace veldrin::util
