#include "provision/output_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/strings.h"

namespace veldrin::provision {
namespace {

TEST(TailBuffer, KeepsExactlyTheLastBytesAndShowsThemTrimmed) {
  TailBuffer tail(400);
  std::string written;
  for (int i = 0; i < 100; ++i) {
    const std::string piece = "line " + std::to_string(i) + "\n";
    written += piece;
    tail.Write(piece);
  }
  EXPECT_EQ(tail.Data(), written.substr(written.size() - 400));
  EXPECT_EQ(tail.String(), std::string(util::TrimSpace(written.substr(written.size() - 400))));

  TailBuffer cut(4);
  cut.Write("x\xC3\xA9\xC3\xA9 ");  // x é é blank: the cut falls inside the first é
  EXPECT_EQ(cut.Data(), "\xA9\xC3\xA9 ");
  EXPECT_EQ(cut.String(), "\xA9\xC3\xA9");
  TailBuffer blank(400);
  blank.Write(" \n\t ");
  EXPECT_EQ(blank.String(), "");
}

TEST(SpinnerLineWriter, EachNonEmptyLineBecomesASubtitle) {
  std::vector<std::string> lines;
  SpinnerLineWriter writer([&](const std::string& line) { lines.push_back(line); });
  writer.Write("a\r\nb");
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  EXPECT_EQ(writer.Pending(), "b");
  writer.Write("c\r  progress 50%  \rdone\n\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "bc", "progress 50%", "done"}));
  EXPECT_EQ(writer.Pending(), "");

  std::string long_text(5000, 'z');
  long_text[500] = 'y';  // beyond the kept part
  writer.Write(long_text);
  EXPECT_EQ(writer.Pending(), std::string(4096, 'z'));

  // A cut inside a character keeps that character's last byte: exactly 4096 bytes remain.
  writer.Write("\n");
  writer.Write("\xC3\xA9" + std::string(4095, 'z'));
  EXPECT_EQ(writer.Pending(), "\xA9" + std::string(4095, 'z'));
}

}  // namespace
}  // namespace veldrin::provision
