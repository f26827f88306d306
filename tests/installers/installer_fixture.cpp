#include "installer_fixture.h"

#include <filesystem>

#include "provision/host_probes.h"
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
  const std::string record = home_.Join("npm-runs");
  env_.Set(provision::kNpmVar,
           testing::WriteScript(home_, "fake-npm",
                                "echo \"$*\" >> '" + record +
                                    "'\n"
                                    "for a in \"$@\"; do case \"$a\" in --prefix=*) "
                                    "PREFIX=\"${a#--prefix=}\";; esac; SPEC=\"$a\"; done\n" +
                                    body));
}

std::vector<std::string> InstallerTest::NpmRuns() const {
  std::vector<std::string> runs;
  for (const std::string& line : util::Split(testing::ReadFile(home_.Join("npm-runs")), '\n')) {
    if (!line.empty()) runs.push_back(line);
  }
  return runs;
}

std::string InstallerTest::OnPath(const std::string& name, const std::string& body) const {
  return testing::WriteScript(home_, "path-bin/" + name, body);
}

}  // namespace veldrin::installers
