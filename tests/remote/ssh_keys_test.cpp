#include "remote/ssh_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/process.h"
#include "remote/ssh_names.h"
#include "support/processes.h"
#include "support/proxies.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/strings.h"

namespace veldrin::remote {
namespace {

using testing::ModeOf;
using testing::ReadFile;
using testing::TempDir;

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The public key of the first Ed25519 test vector of RFC 8032.
const std::string kVectorPublicKey =
    FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
constexpr const char* kVectorLine =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea";

// What ssh-keygen derives from a private key file: the public line with the key's comment.
std::string PublicLineOfKeyFile(const std::string& key_path) {
  platform::SpawnOptions options;
  options.program = "ssh-keygen";
  options.args = {"-y", "-f", key_path};
  options.stdout_mode = platform::Stdio::kPipe;
  options.stdin_mode = platform::Stdio::kNull;
  auto child = platform::ChildProcess::Spawn(options);
  if (!child) return "cannot start ssh-keygen: " + child.error().Text();
  const std::string out = testing::ReadAll(child->StdoutPipe().Get());
  auto status = child->Wait();
  if (!status || !status->Success()) return "ssh-keygen failed: " + out;
  return std::string(util::TrimSpace(out));
}

TEST(SSHKeys, PublicLineIsTheTypeAndTheBase64OfTheWireEncoding) {
  EXPECT_EQ(AuthorizedKeyLine(kVectorPublicKey), kVectorLine);
}

// ssh-keygen reads the private key file back and derives the public line from it.
TEST(SSHKeys, PrivateKeyFileIsReadBySshKeygen) {
  VELDRIN_REQUIRE_PROGRAM("ssh-keygen", "openssh-client");
  auto pair = GenerateEd25519Key();
  ASSERT_TRUE(pair) << pair.error().Text();
  auto pem = MarshalOpenSSHPrivateKey(*pair, "someone@example.test");
  ASSERT_TRUE(pem) << pem.error().Text();
  EXPECT_TRUE(pem->starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  EXPECT_TRUE(pem->ends_with("\n-----END OPENSSH PRIVATE KEY-----\n"));
  for (const std::string& line : util::Split(*pem, '\n')) EXPECT_LE(line.size(), 70u);

  TempDir dir;
  const std::string key_path = dir.Join("id");
  auto fd = platform::CreateExclusive(key_path, 0600);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(platform::WriteAll(fd->Get(), *pem));
  fd->Reset();
  EXPECT_EQ(PublicLineOfKeyFile(key_path),
            AuthorizedKeyLine(pair->public_key) + " someone@example.test");
}

TEST(SSHKeys, MarshalRefusesAKeyOfTheWrongSize) {
  EXPECT_FALSE(MarshalOpenSSHPrivateKey({"short", std::string(32, 'k')}, "c"));
}

TEST(SSHKeys, ParsesAuthorizedKeyLines) {
  struct Case {
    std::string line;
    std::string options;
    std::string comment;
  };
  const Case cases[] = {
      {kVectorLine, "", ""},
      {std::string("  ") + kVectorLine + "  me@host  \n", "", "me@host"},
      {std::string(kVectorLine) + " two words", "", "two words"},
      {std::string("no-pty,command=\"echo a b\" ") + kVectorLine + " c",
       "no-pty,command=\"echo a b\"", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto key = ParseAuthorizedKey(c.line);
    ASSERT_TRUE(key) << key.error().Text();
    EXPECT_EQ(key->type, "ssh-ed25519");
    EXPECT_EQ(key->options, c.options);
    EXPECT_EQ(key->comment, c.comment);
  }
}

TEST(SSHKeys, RefusesLinesWithoutAUsableKey) {
  const std::string data = std::string(kVectorLine).substr(12);
  const std::string rsa_named = "ssh-rsa " + data;
  // The wire encoding of a 31-byte key: the type is right, the key is short.
  const std::string short_key =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAH9damAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1E=";
  const std::string cases[] = {
      "",
      "   \n",
      "# ssh-ed25519 " + data,
      "ssh-ed25519",
      "ssh-ed25519 !!!!",
      "ssh-ed25519 AAAA=",
      rsa_named,
      "ssh-foo " + data,
      short_key,
  };
  for (const std::string& line : cases) {
    SCOPED_TRACE(line);
    auto key = ParseAuthorizedKey(line);
    ASSERT_FALSE(key);
    EXPECT_TRUE(key.error().Is(util::ErrorKind::kParse));
  }
}

TEST(SSHKeys, KeyIdentityIsTheFirstTwoFields) {
  const std::pair<std::string, std::string> cases[] = {
      {"ssh-ed25519 AAAA comment here", "ssh-ed25519 AAAA"},
      {"ssh-ed25519\tAAAA", "ssh-ed25519 AAAA"},
      {"ssh-ed25519", "ssh-ed25519"},
      {"", ""},
  };
  for (const auto& [line, identity] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(KeyIdentity(line), identity);
  }
}

TEST(SSHKeys, KeyPathIsBelowTheHomeFolder) {
  TempDir home;
  testing::ScopedEnv env;
  env.Set("HOME", home.path());
  EXPECT_EQ(SSHKeyPath(), home.path() + "/.ssh/" + std::string(kSSHKeyFileName));
}

TEST(SSHKeys, EnsureCreatesThePairOnceWithOwnerOnlyModes) {
  TempDir home;
  const testing::ScopedUmask umask(0);  // the modes must not depend on the caller's umask
  const std::string key_path = home.Join(".ssh/" + std::string(kSSHKeyFileName));

  auto first = EnsureSSHKeyAt(key_path);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_TRUE(first->created);
  EXPECT_EQ(ModeOf(home.Join(".ssh")), 0700u);
  EXPECT_EQ(ModeOf(key_path), 0600u);
  EXPECT_EQ(ModeOf(key_path + ".pub"), 0644u);
  EXPECT_EQ(ReadFile(key_path + ".pub"), first->line + "\n");
  EXPECT_TRUE(ParseAuthorizedKey(first->line));
  EXPECT_EQ(util::Fields(first->line).size(), 2u);
  const std::string private_key = ReadFile(key_path);
  EXPECT_TRUE(private_key.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));

  auto second = EnsureSSHKeyAt(key_path);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->line, first->line);
  EXPECT_EQ(ReadFile(key_path), private_key);
}

TEST(SSHKeys, EnsureRewritesAStalePublicFileKeepingItsMode) {
  TempDir home;
  const testing::ScopedUmask umask(0);
  const std::string key_path = home.Join("id");
  const std::string stale = home.WriteFile("id.pub", "ssh-ed25519 AAAA old\n");
  ASSERT_EQ(::chmod(stale.c_str(), 0600), 0);
  auto key = EnsureSSHKeyAt(key_path);
  ASSERT_TRUE(key) << key.error().Text();
  EXPECT_TRUE(key->created);
  EXPECT_EQ(ReadFile(stale), key->line + "\n");
  EXPECT_EQ(ModeOf(stale), 0600u);
  EXPECT_EQ(ModeOf(key_path), 0600u);
}

TEST(SSHKeys, EnsureKeepsAnExistingFolderAndAddsTheComment) {
  VELDRIN_REQUIRE_PROGRAM("ssh-keygen", "openssh-client");
  TempDir home;
  const std::string key_path = home.Join("keys/id");
  ASSERT_TRUE(platform::MakeDir(home.Join("keys"), 0750));
  auto made = EnsureSSHKeyAt(key_path);
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(ModeOf(home.Join("keys")), 0750u);
  EXPECT_EQ(PublicLineOfKeyFile(key_path), made->line + " " + std::string(kSSHKeyComment));
}

TEST(SSHKeys, EnsureReadsAnExistingPublicFileTrimmedWithItsComment) {
  TempDir home;
  const std::string key_path = home.WriteFile("id", "not read");
  home.WriteFile("id.pub", std::string("\n  ") + kVectorLine + " me@laptop   \n\n");
  auto key = EnsureSSHKeyAt(key_path);
  ASSERT_TRUE(key) << key.error().Text();
  EXPECT_FALSE(key->created);
  EXPECT_EQ(key->line, std::string(kVectorLine) + " me@laptop");
}

TEST(SSHKeys, EnsureFailsOnAPrivateKeyWithoutItsPublicFile) {
  TempDir home;
  const std::string key_path = home.WriteFile("id", "kept");
  auto key = EnsureSSHKeyAt(key_path);
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().Text().starts_with("read the public SSH key: ")) << key.error().Text();
  EXPECT_EQ(ReadFile(key_path), "kept");
  EXPECT_EQ(testing::Entries(home.path()), std::vector<std::string>{"id"});
}

}  // namespace
}  // namespace veldrin::remote
