#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::remote {

/// An Ed25519 key pair as raw bytes: the 32-byte private seed and the 32-byte public key.
struct Ed25519KeyPair {
  std::string seed;
  std::string public_key;
};

/// A new pair from the system's cryptographic random source.
util::Result<Ed25519KeyPair> GenerateEd25519Key();

/// The private key in the OpenSSH private-key format, unencrypted, with `comment`, PEM-armoured
/// ("-----BEGIN OPENSSH PRIVATE KEY-----", Base64 in lines of 70, the end line and "\n").
util::Result<std::string> MarshalOpenSSHPrivateKey(const Ed25519KeyPair& key,
                                                   std::string_view comment);

/// The public key's SSH wire encoding (the key type name, then the key, each length-prefixed).
std::string SSHPublicKeyBlob(std::string_view public_key);

/// The authorized-keys form of the public key: "ssh-ed25519 <Base64 of the wire encoding>", with
/// no comment and no line break.
std::string AuthorizedKeyLine(std::string_view public_key);

/// One parsed authorized-keys entry.
struct AuthorizedKey {
  std::string options;  // the options before the key type, empty when none
  std::string type;     // the key type name, "ssh-ed25519"
  std::string blob;     // the decoded wire encoding
  std::string comment;  // what follows the key data, trimmed
};

/// Parses an authorized-keys line: optional options (quoted parts may hold spaces), the key type,
/// the Base64 key data whose own type name must match it, and an optional comment. A blank line,
/// a comment line, an unknown key type or broken key data is a kParse error.
util::Result<AuthorizedKey> ParseAuthorizedKey(std::string_view line);

/// The first two white-space separated fields of a public-key line (key type and key data) joined
/// by one space; the whole line when it has fewer.
std::string KeyIdentity(std::string_view line);

/// The local private key file: the home folder, ".ssh" and the key's file name; a relative
/// ".ssh/<name>" when the home folder is unknown.
std::string SSHKeyPath();

/// What EnsureSSHKey did.
struct EnsuredKey {
  std::string line;      // the public-key line, trimmed
  bool created = false;  // a new pair was written
};

/// The local public-key line at `private_path` + ".pub". When the private key file cannot be
/// examined, a new pair is written first: the folder (0700 where created), the private key
/// (created exclusively with 0600, so a pair written by another run at the same moment is kept
/// and its line read instead) and the public key line with "\n" (0644). A private key without a
/// readable ".pub" file is an error and no new pair is made.
util::Result<EnsuredKey> EnsureSSHKeyAt(const std::string& private_path);

}  // namespace veldrin::remote
