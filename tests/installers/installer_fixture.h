#pragma once

#include <string>
#include <vector>

#include "support/clean_env.h"
#include "support/processes.h"

namespace veldrin::installers {

/// A clean process with its own base folder, an empty search path (but for the shell's tools)
/// and a stand-in npm that records its arguments and lays out what a script asks.
class InstallerTest : public testing::CleanEnvTest {
 protected:
  InstallerTest();

  /// Makes VELDRIN_NPM a script: it appends its arguments (one line) to the record, then runs
  /// `body` with PREFIX set to the folder of its --prefix option and SPEC to its last argument.
  void FakeNpm(const std::string& body);
  /// The argument lines the stand-in npm recorded, one per run.
  std::vector<std::string> NpmRuns() const;
  /// A folder at the front of PATH.
  std::string PathDir() const { return home_.Join("path-bin"); }
  /// An executable script in PathDir().
  std::string OnPath(const std::string& name, const std::string& body) const;
  std::string Base() const { return home_.Join("base"); }
};

}  // namespace veldrin::installers
