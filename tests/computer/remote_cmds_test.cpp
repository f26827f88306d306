/*
 * Runs the remote-access commands through the command tree, checking their argument limits, the
 * key pair they create under the test's home directory and the command line handed to ssh. A stub
 * script takes the place of ssh, so no connection is made.
 */
#include <gtest/gtest.h>

#include "computer_fixture.h"
#include "remote/ssh_names.h"
#include "settings/settings.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "util/strings.h"

namespace veldrin::computer {
namespace {

using testing::ReadFile;

TEST_F(ComputerTest, RemoteAccessCommandsTakeAtMostOneInstance) {
  const std::vector<std::string> commands[] = {
      {"shell", "a", "b"}, {"ssh", "a", "b"}, {"ssh-install", "a", "b", "c"}};
  for (const auto& words : commands) {
    SCOPED_TRACE(words.front());
    const util::Status st = Run(words);
    ASSERT_FALSE(st);
    // The first word is the command's own name, so it is not part of the count.
    EXPECT_EQ(st.error().Text(),
              "accepts at most 1 arg(s), received " + std::to_string(words.size() - 1));
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(ComputerTest, SSHKeyIgnoresItsArgumentsAndPrintsTheLine) {
  ASSERT_TRUE(Run({"ssh-key", "any", "words"}));
  const std::string key_path = home_.Join(".ssh/" + std::string(remote::kSSHKeyFileName));
  EXPECT_EQ(out_.str(), ReadFile(key_path + ".pub"));
  EXPECT_EQ(err_.str(), "Created the SSH key pair " + key_path + "\n");
}

TEST_F(ComputerTest, SSHTakesItsFlagsAndTheClientsProxy) {
  testing::TempDir bin;
  // The stub writes one argument per line and overwrites its file on each run, so the second run's
  // arguments can be read alone.
  testing::WriteScript(bin, "ssh", "printf '%s\\n' \"$@\" > " + bin.Join("args") + "\n");
  // The stub's directory must come first, or a real ssh would be started.
  env_.Set("PATH", bin.path() + ":/usr/bin:/bin");
  settings::Settings().proxy = "http://proxy.example.test:3128";
  env_.Set("NO_PROXY", "127.0.0.1");  // the platform's requests go direct; only ssh gets the proxy
  computer_.AddInstance("i-1", "RUNNING", "203.0.113.7");

  ASSERT_TRUE(Run({"ssh", "i-1", "-u", "root", "-p", "2200"}));
  const std::string key_path = home_.Join(".ssh/" + std::string(remote::kSSHKeyFileName));
  // The proxy loses its scheme, and %h and %p stay as they are because ssh itself fills them in.
  EXPECT_EQ(ReadFile(bin.Join("args")),
            "-o\nProxyCommand=nc -X connect -x proxy.example.test:3128 %h %p\n-i\n" + key_path +
                "\n-o\nStrictHostKeyChecking=accept-new\n-p\n2200\nroot@203.0.113.7\n");
  ASSERT_TRUE(Run({"ssh", "i-1"}));
  EXPECT_TRUE(ReadFile(bin.Join("args")).ends_with("\n-p\n22\nveldrin@203.0.113.7\n"));
}

}  // namespace
}  // namespace veldrin::computer
