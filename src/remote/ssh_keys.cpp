#include "remote/ssh_keys.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "remote/ssh_names.h"
#include "util/base64url.h"
#include "util/strings.h"

namespace veldrin::remote {
namespace {

constexpr std::string_view kEd25519Type = "ssh-ed25519";
constexpr size_t kEd25519Size = 32;
constexpr std::string_view kOpenSSHMagic{"openssh-key-v1\0", 15};
constexpr std::string_view kPemBegin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
constexpr std::string_view kPemEnd = "-----END OPENSSH PRIVATE KEY-----\n";
constexpr size_t kPemLineLength = 70;
// The unencrypted format pads its private section to the block size of the cipher "none".
constexpr size_t kPrivateBlockSize = 8;

// The key types an authorized-keys line may name.
constexpr std::string_view kKeyTypes[] = {"ssh-ed25519",
                                          "ssh-rsa",
                                          "ssh-dss",
                                          "ecdsa-sha2-nistp256",
                                          "ecdsa-sha2-nistp384",
                                          "ecdsa-sha2-nistp521",
                                          "sk-ssh-ed25519@openssh.com",
                                          "sk-ecdsa-sha2-nistp256@openssh.com"};

void PutUint32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xff));
  out.push_back(static_cast<char>((v >> 16) & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}

void PutString(std::string& out, std::string_view s) {
  PutUint32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

// Reads one length-prefixed string off the front of `in`.
bool TakeString(std::string_view& in, std::string_view& out) {
  if (in.size() < 4) return false;
  const auto byte = [&in](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(in[i])); };
  const uint32_t n = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  in.remove_prefix(4);
  if (in.size() < n) return false;
  out = in.substr(0, n);
  in.remove_prefix(n);
  return true;
}

// Standard Base64 with padding; none for anything else.
std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

bool KnownKeyType(std::string_view word) {
  for (auto type : kKeyTypes) {
    if (word == type) return true;
  }
  return false;
}

// Splits off the options field of an authorized-keys line: up to the first blank outside quotes.
std::string_view TakeOptions(std::string_view& rest) {
  bool quoted = false;
  size_t i = 0;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\\' && quoted && i + 1 < rest.size()) {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      break;
    }
  }
  const std::string_view options = rest.substr(0, i);
  rest = util::TrimSpace(rest.substr(i));
  return options;
}

std::string_view TakeField(std::string_view& rest) {
  const size_t end = rest.find_first_of(" \t");
  const std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : util::TrimSpace(rest.substr(end));
  return field;
}

util::Status WritePrivateKey(const std::string& path, std::string_view pem) {
  VELDRIN_TRY_ASSIGN(platform::UniqueFd fd, platform::CreateExclusive(path, 0600));
  auto written = platform::WriteAll(fd.Get(), pem);
  if (written) written = fd.Close();
  // A cut private key would leave a pair that no run repairs; without it the next run starts over.
  if (!written) (void)platform::RemoveFile(path);
  return written;
}

util::Result<EnsuredKey> ReadExistingKey(const std::string& public_path) {
  auto text = platform::ReadWholeFile(public_path);
  if (!text) return tl::unexpected(util::Wrap(text.error(), "read the public SSH key"));
  return EnsuredKey{std::string(util::TrimSpace(*text)), false};
}

}  // namespace

util::Result<Ed25519KeyPair> GenerateEd25519Key() {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                     &EVP_PKEY_free);
  if (!key) return util::Failf("the cryptographic library made no Ed25519 key");
  Ed25519KeyPair pair;
  pair.seed.resize(kEd25519Size);
  pair.public_key.resize(kEd25519Size);
  size_t seed_len = kEd25519Size;
  size_t public_len = kEd25519Size;
  if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(pair.seed.data()),
                                   &seed_len) != 1 ||
      EVP_PKEY_get_raw_public_key(
          key.get(), reinterpret_cast<unsigned char*>(pair.public_key.data()), &public_len) != 1 ||
      seed_len != kEd25519Size || public_len != kEd25519Size) {
    return util::Failf("the cryptographic library gave no raw Ed25519 key");
  }
  return pair;
}

std::string SSHPublicKeyBlob(std::string_view public_key) {
  std::string blob;
  PutString(blob, kEd25519Type);
  PutString(blob, public_key);
  return blob;
}

util::Result<std::string> MarshalOpenSSHPrivateKey(const Ed25519KeyPair& key,
                                                   std::string_view comment) {
  if (key.seed.size() != kEd25519Size || key.public_key.size() != kEd25519Size) {
    return util::Failf("an Ed25519 key has {} bytes in each half", kEd25519Size);
  }
  // Two equal random numbers let a reader tell a wrong passphrase; unencrypted, they are only
  // the format's.
  const auto check = platform::RandomBytes(sizeof(uint32_t));
  if (!check) return util::Failf("the cryptographic random source failed");
  std::string secret = *check + *check;
  PutString(secret, kEd25519Type);
  PutString(secret, key.public_key);
  PutString(secret, key.seed + key.public_key);
  PutString(secret, comment);
  for (uint8_t pad = 1; secret.size() % kPrivateBlockSize != 0; ++pad) {
    secret.push_back(static_cast<char>(pad));
  }

  std::string body(kOpenSSHMagic);
  PutString(body, "none");  // cipher
  PutString(body, "none");  // key derivation
  PutString(body, "");      // its options
  PutUint32(body, 1);       // one key
  PutString(body, SSHPublicKeyBlob(key.public_key));
  PutString(body, secret);

  const std::string encoded = util::Base64Encode(body);
  std::string pem(kPemBegin);
  for (size_t i = 0; i < encoded.size(); i += kPemLineLength) {
    pem.append(encoded, i, kPemLineLength);
    pem.push_back('\n');
  }
  pem.append(kPemEnd);
  return pem;
}

std::string AuthorizedKeyLine(std::string_view public_key) {
  return std::string(kEd25519Type) + " " + util::Base64Encode(SSHPublicKeyBlob(public_key));
}

util::Result<AuthorizedKey> ParseAuthorizedKey(std::string_view line) {
  std::string_view rest = util::TrimSpace(line);
  if (rest.empty() || rest.front() == '#') {
    return tl::unexpected(util::Error("no key in the line", util::ErrorKind::kParse));
  }
  AuthorizedKey key;
  std::string_view save = rest;
  if (!KnownKeyType(TakeField(save))) key.options = std::string(TakeOptions(rest));
  const std::string_view type = TakeField(rest);
  if (!KnownKeyType(type)) {
    return tl::unexpected(util::Error("unknown key type", util::ErrorKind::kParse));
  }
  const auto blob = Base64Decode(TakeField(rest));
  std::string_view view;
  std::string_view blob_view = blob ? std::string_view(*blob) : std::string_view();
  if (!blob || !TakeString(blob_view, view) || view != type) {
    return tl::unexpected(util::Error("broken key data", util::ErrorKind::kParse));
  }
  if (type == kEd25519Type) {
    std::string_view public_key;
    if (!TakeString(blob_view, public_key) || public_key.size() != kEd25519Size ||
        !blob_view.empty()) {
      return tl::unexpected(util::Error("broken Ed25519 key data", util::ErrorKind::kParse));
    }
  }
  key.type = std::string(type);
  key.blob = *blob;
  key.comment = std::string(rest);
  return key;
}

std::string KeyIdentity(std::string_view line) {
  const std::vector<std::string> fields = util::Fields(line);
  if (fields.size() < 2) return std::string(line);
  return fields[0] + " " + fields[1];
}

std::string SSHKeyPath() {
  auto home = platform::HomeDir();
  const std::string folder = home && !home->empty() ? *home + "/.ssh" : std::string(".ssh");
  return folder + "/" + std::string(kSSHKeyFileName);
}

util::Result<EnsuredKey> EnsureSSHKeyAt(const std::string& private_path) {
  const std::string public_path = private_path + ".pub";
  if (platform::StatPath(private_path)) return ReadExistingKey(public_path);

  auto pair = GenerateEd25519Key();
  if (!pair) return tl::unexpected(util::Wrap(pair.error(), "generate the SSH key"));
  const size_t slash = private_path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = private_path.substr(0, slash);
    if (auto made = platform::MakeDirs(folder, 0700); !made) {
      return tl::unexpected(util::Wrap(made.error(), "create the SSH folder " + folder));
    }
  }
  auto pem = MarshalOpenSSHPrivateKey(*pair, kSSHKeyComment);
  if (!pem) return tl::unexpected(util::Wrap(pem.error(), "encode the private SSH key"));
  if (auto written = WritePrivateKey(private_path, *pem); !written) {
    // Another run wrote its pair in the meantime: that pair is the one to use.
    if (written.error().Is(util::ErrorKind::kAlreadyExists)) return ReadExistingKey(public_path);
    return tl::unexpected(util::Wrap(written.error(), "write the private SSH key"));
  }
  const std::string line(util::TrimSpace(AuthorizedKeyLine(pair->public_key)));
  // A stale public key file left by the user keeps the permissions the user gave it.
  const auto stale = platform::StatPath(public_path);
  const mode_t public_mode = stale && stale->is_regular ? stale->mode : 0644;
  if (auto written = platform::WriteFileAtomic(public_path, line + "\n", {public_mode, 0});
      !written) {
    return tl::unexpected(util::Wrap(written.error(), "write the public SSH key"));
  }
  return EnsuredKey{line, true};
}

}  // namespace veldrin::remote
