#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::testing {

/// Unsets every variable of the client (the `VELDRIN_` prefix) and every proxy variable of the
/// machine for the life of the object, so no test sees the settings of the shell it runs in.
void UnsetClientVariables(ScopedEnv& env);

/// A clean process for one test: none of the machine's client or proxy variables, fresh client
/// settings, and a temporary home and configuration folder.
class CleanEnvTest : public ::testing::Test {
 protected:
  CleanEnvTest();
  ~CleanEnvTest() override;

  std::string ConfigPath(const std::string& name) const {
    return home_.Join("config/veldrin/" + name);
  }

  ScopedEnv env_;
  TempDir home_;
};

}  // namespace veldrin::testing
