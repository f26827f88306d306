#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/fake_platform.h"
#include "support/fake_storage.h"

namespace veldrin::testing {

/// The path of the model's presigned URLs: this prefix, a number that each presign answer
/// raises, then a signature query.
inline constexpr const char* kFakePresignedPrefix = "/fake-presigned/";

/// A model of the drive on a FakePlatform: its upload sessions (the storage model on the drive's
/// paths) and the presign request of each file or folder it holds, whose answer names a fresh URL
/// on the same platform that serves the file's bytes. Entries are keyed by the path as the
/// presign request carries it (converted: no leading "/", parts escaped).
class FakeDrive {
 public:
  explicit FakeDrive(FakePlatform& platform);
  ~FakeDrive();
  FakeDrive(const FakeDrive&) = delete;
  FakeDrive& operator=(const FakeDrive&) = delete;

  FakeStorage& Uploads() { return uploads_; }

  /// A file: its bytes, and the size its presign answer announces (-1: the bytes' length).
  void AddFile(const std::string& converted_path, std::string content, int64_t size = -1);
  void AddFolder(const std::string& converted_path);
  /// The presign request of the path is answered with this instead.
  void PresignReply(const std::string& converted_path, FakeReply reply);
  /// The next `count` fetches of any presigned URL are answered with this instead of the bytes.
  void RefuseDownloads(int count, FakeReply reply);

  /// Presigned URLs handed out, and fetches of them (refused ones included).
  int PresignCount() const;
  int DownloadCount() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  FakeStorage uploads_;
};

}  // namespace veldrin::testing
