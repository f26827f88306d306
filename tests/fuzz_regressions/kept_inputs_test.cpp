#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "support/temp_dir.h"

namespace veldrin::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path& FuzzDir() {
  static const fs::path dir = fs::path(VELDRIN_SOURCE_DIR) / "fuzz";
  return dir;
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Test names show the check's name, not its bytes.
void PrintTo(const NamedCheck& check, std::ostream* out) { *out << check.name; }

namespace {

class KeptInputs : public ::testing::TestWithParam<NamedCheck> {};

TEST_P(KeptInputs, HoldEveryProperty) {
  const NamedCheck& check = GetParam();
  size_t seeds = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    for (const fs::path& file : FilesIn(FuzzDir() / kind / check.name)) {
      SCOPED_TRACE(file.string());
      const std::string data = testing::ReadFile(file.string());
      const auto held = check.check(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      EXPECT_TRUE(held) << held.error().Text();
      if (std::string_view(kind) == "corpus") ++seeds;
    }
  }
  EXPECT_GT(seeds, 0u) << "no seeds in fuzz/corpus/" << check.name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, KeptInputs, ::testing::ValuesIn(AllChecks()),
                         [](const ::testing::TestParamInfo<NamedCheck>& case_info) {
                           return std::string(case_info.param.name);
                         });

TEST(KeptInputFolders, EachNamesACheck) {
  std::set<std::string> names;
  for (const NamedCheck& check : AllChecks()) names.emplace(check.name);
  for (const char* kind : {"corpus", "regressions"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FuzzDir() / kind, ec)) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_TRUE(names.count(entry.path().filename().string()) == 1)
          << "a folder of inputs without a check";
    }
  }
}

}  // namespace
}  // namespace veldrin::fuzz
