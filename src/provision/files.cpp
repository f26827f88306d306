/*
 * Computes a file's SHA-256 by feeding it to an OpenSSL digest in 64 KiB pieces, so memory use
 * does not grow with the file. Both the stream and the digest context are released on every return
 * path.
 */
#include "provision/files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "util/strings.h"

namespace veldrin::provision {

util::Result<std::string> FileSHA256(const std::string& path) {
  FILE* raw = std::fopen(path.c_str(), "rbe");
  if (raw == nullptr) return util::Fail(util::ErrnoError("open " + path, errno));
  std::unique_ptr<FILE, int (*)(FILE*)> file(raw, &std::fclose);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    return util::Failf("sha256: digest unavailable");
  }
  char buf[64 * 1024];
  while (true) {
    const size_t n = std::fread(buf, 1, sizeof(buf), file.get());
    if (n > 0) EVP_DigestUpdate(md.get(), buf, n);
    // A short count means the end or an error, and ferror tells which. A file of exactly 64 KiB
    // takes a second read, which returns 0 and ends the loop.
    if (n < sizeof(buf)) {
      if (std::ferror(file.get())) return util::Fail(util::ErrnoError("read " + path, errno));
      break;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  return util::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace veldrin::provision
