/*
 * Points the code under test, through environment variables, at a temporary folder tree and a
 * scripted npm whose recorded runs are read back.
 */
#include "installer_fixture.h"

#include <filesystem>

#include "provision/host_probes.h"
#include "support/fake_npm.h"
#include "support/temp_dir.h"
#include "util/strings.h"

namespace veldrin::installers {

InstallerTest::InstallerTest() {
  std::filesystem::create_directories(PathDir());
  env_.Set("PATH", PathDir() + ":/usr/bin:/bin");
  env_.Set("VELDRIN_HOME", Base());
  env_.Set("VELDRIN_NPM_REGISTRY", "http://127.0.0.1:9");
}

void InstallerTest::FakeNpm(const std::string& body) {
  env_.Set(provision::kNpmVar, testing::WriteFakeNpm(home_, home_.Join("npm-runs"), body));
}

std::vector<std::string> InstallerTest::NpmRuns() const {
  std::vector<std::string> runs;
  for (const std::string& line : util::Split(testing::ReadFile(home_.Join("npm-runs")), '\n')) {
    // The newline that ends the record leaves an empty last piece, which is not a run.
    if (!line.empty()) runs.push_back(line);
  }
  return runs;
}

std::string InstallerTest::OnPath(const std::string& name, const std::string& body) const {
  return testing::WriteScript(home_, "path-bin/" + name, body);
}

}  // namespace veldrin::installers
