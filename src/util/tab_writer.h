#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace veldrin::util {

/// Aligns tab-separated cells into columns, the way elastic tab stops do: a column block is a run
/// of consecutive lines that have a cell in that column, and each block is as wide as its widest
/// cell plus the padding. The last cell of a line is not part of any column. A line without tabs
/// ends every block. Nothing is written before Flush, or before a line without tabs.
class TabWriter {
 public:
  TabWriter(std::ostream& out, int min_width, int padding, char pad_char = ' ')
      : out_(out), min_width_(min_width), padding_(padding), pad_char_(pad_char) {}
  TabWriter(const TabWriter&) = delete;
  TabWriter& operator=(const TabWriter&) = delete;

  void Write(std::string_view text);
  void Flush();

 private:
  struct Cell {
    std::string text;
    size_t width = 0;
  };
  using Line = std::vector<Cell>;

  void FormatBlock(size_t line0, size_t line1);
  void WriteLines(size_t line0, size_t line1);

  std::ostream& out_;
  int min_width_;
  int padding_;
  char pad_char_;
  std::vector<Line> lines_;
  std::string cell_;  // the open cell of the open line
  std::vector<size_t> widths_;
  bool last_unterminated_ = false;
};

/// The display width of a UTF-8 text: its number of code points.
size_t Utf8Width(std::string_view text);

}  // namespace veldrin::util
