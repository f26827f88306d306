/*
 * Builds a shell script that logs its arguments, picks out the prefix and the last argument, and
 * then runs the test's own commands.
 */
#include "support/fake_npm.h"

#include "support/processes.h"

namespace veldrin::testing {

std::string WriteFakeNpm(const TempDir& dir, const std::string& record, const std::string& body) {
  // The record path sits in single quotes, so it must not contain one.
  return WriteScript(dir, "fake-npm",
                     "echo \"$*\" >> '" + record +
                         "'\n"
                         "for a in \"$@\"; do case \"$a\" in --prefix=*) "
                         "PREFIX=\"${a#--prefix=}\";; esac; SPEC=\"$a\"; done\n" +
                         body);
}

}  // namespace veldrin::testing
