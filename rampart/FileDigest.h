// rampart/FileDigest.h - MD5 digests of downloaded files, taken once.
//
// A download hashes its file while the bytes arrive (a resumed one first
// hashes the part it kept), and a digest stays known for as long as the
// file is unchanged, so a check later in the same run does not read a large
// file again.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace rampart {

// Hashes a file that is being written from its start, on a thread of its
// own, as far as the writer has got: the writer's loop is not held up by the
// hash, and what is hashed is what the file holds.
class GrowingFileMd5 {
 public:
  GrowingFileMd5();
  ~GrowingFileMd5();
  GrowingFileMd5(const GrowingFileMd5 &) = delete;
  GrowingFileMd5 &operator=(const GrowingFileMd5 &) = delete;

  // Starts hashing the file open as fd (read with pread, never moved);
  // false when no thread or digest could be had.
  bool Start(int fd);
  // The file now holds `bytes` bytes from its start.
  void Grown(uint64_t bytes);
  // Waits until `bytes` bytes are hashed and gives their digest (32 lower-case
  // hexadecimal digits); false when a read failed or the file fell short.
  bool Finish(uint64_t bytes, std::string &digest);

 private:
  struct Context;
  void Run();
  void Stop();

  int fd_ = -1;
  std::unique_ptr<Context> context_;
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t written_ = 0;
  uint64_t hashed_ = 0;
  bool finishing_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::thread worker_;
};

// Where a file stands: any write, rename over it or replacement changes it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileIdentity &) const = default;
};
// False for anything but a regular file.
bool IdentifyFile(const std::string &nativePath, FileIdentity &identity);
bool IdentifyOpenFile(int fd, FileIdentity &identity);

// Digests taken in this run, each with the identity its file had then.
class KnownDigests {
 public:
  // Remembers the digest of the file, taken while it had `identity`, which
  // it still has.
  void Remember(const std::string &nativePath, const FileIdentity &identity, const std::string &digest);
  // The digest remembered for the file, when the file has not changed since:
  // when it has `now`, or as it stands when no identity is given.
  bool Find(const std::string &nativePath, const FileIdentity &now, std::string &digest) const;
  bool Find(const std::string &nativePath, std::string &digest) const;

 private:
  struct Entry {
    FileIdentity identity;
    std::string digest;
  };
  std::map<std::string, Entry> entries_;
};

// 16 digest bytes as 32 lower-case hexadecimal digits.
std::string HexDigest(const unsigned char *bytes, unsigned length);

}  // namespace rampart
