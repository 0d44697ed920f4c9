// rampart/FileDigest.cpp - digests taken while a file is written, and kept.
#include "rampart/FileDigest.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace rampart {

// The OpenSSL digest context, freed with EVP_MD_CTX_free when the Context goes; a null from
// EVP_MD_CTX_new is caught in Start before any use.
struct GrowingFileMd5::Context {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> md{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

GrowingFileMd5::GrowingFileMd5() = default;

// Stop joins the worker, so it never reads fd_ or context_ after they are gone.
GrowingFileMd5::~GrowingFileMd5() { Stop(); }

// The context is made and initialised and fd_ set before the thread starts, so Run sees both.
bool GrowingFileMd5::Start(int fd) {
  context_ = std::make_unique<Context>();
  if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_md5(), nullptr) != 1) return false;
  fd_ = fd;
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (const std::system_error &) {
    return false;  // no thread: the file is hashed after the download instead
  }
  return true;
}

// The worker wakes and hashes up to the new size; a smaller number than before only makes it wait.
void GrowingFileMd5::Grown(uint64_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  written_ = bytes;
  changed_.notify_one();
}

void GrowingFileMd5::Run() {
  // Large reads: the bytes were just written and come from the page cache.
  std::vector<unsigned char> block(1u << 20);
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    // Wakes on stop or failure, on bytes not yet hashed, or when Finish has been called.
    changed_.wait(guard, [this] { return stopping_ || failed_ || hashed_ < written_ || finishing_; });
    if (stopping_ || failed_) return;
    if (hashed_ >= written_) {
      if (finishing_) return;
      continue;
    }
    const uint64_t from = hashed_;
    const uint64_t want64 = written_ - from;
    // The lock is dropped for the read and the hash, so Grown does not wait on disk or digest
    // work; only this thread changes hashed_, so `from` stays valid.
    guard.unlock();
    // At most one block per pass: with 3 MiB written and none hashed, three passes read 1 MiB each
    // at offsets 0, 1 MiB and 2 MiB.
    const size_t want = want64 < block.size() ? static_cast<size_t>(want64) : block.size();
    ssize_t got = pread(fd_, block.data(), want, static_cast<off_t>(from));
    while (got < 0 && errno == EINTR) got = pread(fd_, block.data(), want, static_cast<off_t>(from));
    // A read of 0 bytes, the file ending before written_, counts as a failure just like a read or
    // hash error.
    const bool ok = got > 0 && EVP_DigestUpdate(context_->md.get(), block.data(), static_cast<size_t>(got)) == 1;
    guard.lock();
    if (!ok) {
      failed_ = true;
      changed_.notify_all();
      return;
    }
    hashed_ += static_cast<uint64_t>(got);
    changed_.notify_all();
  }
}

// False when no worker runs, that is when Start failed or was never called.
bool GrowingFileMd5::Finish(uint64_t bytes, std::string &digest) {
  digest.clear();
  if (!worker_.joinable()) return false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    written_ = bytes;
    finishing_ = true;
    changed_.notify_all();
  }
  worker_.join();
  // The worker has ended, so these are read without the lock; a file reported larger earlier
  // leaves hashed_ above bytes and also fails.
  if (failed_ || hashed_ != bytes) return false;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // MD5 gives 16 bytes.
  if (EVP_DigestFinal_ex(context_->md.get(), md, &length) != 1 || length != 16) return false;
  digest = HexDigest(md, length);
  return true;
}

// stopping_ ends the worker at its next check, even with bytes left unhashed.
void GrowingFileMd5::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  worker_.join();
}

namespace {

// Times become nanoseconds: 1 s and 500,000,000 ns give 1,500,000,000; for a non-regular file
// `identity` is left untouched.
bool IdentityOfRegularFile(const struct stat &st, FileIdentity &identity) {
  if (!S_ISREG(st.st_mode)) return false;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = static_cast<int64_t>(st.st_size);
  identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

}  // namespace

bool IdentifyFile(const std::string &nativePath, FileIdentity &identity) {
  struct stat st{};
  return stat(nativePath.c_str(), &st) == 0 && IdentityOfRegularFile(st, identity);
}

bool IdentifyOpenFile(int fd, FileIdentity &identity) {
  struct stat st{};
  return fstat(fd, &st) == 0 && IdentityOfRegularFile(st, identity);
}

void KnownDigests::Remember(const std::string &nativePath, const FileIdentity &identity, const std::string &digest) {
  // Replaces any earlier entry of the same path.
  entries_[nativePath] = Entry{identity, digest};
}

bool KnownDigests::Find(const std::string &nativePath, const FileIdentity &now, std::string &digest) const {
  const auto found = entries_.find(nativePath);
  // Any differing field, such as size or change time, makes the entry not found; the entry itself
  // stays.
  if (found == entries_.end() || !(now == found->second.identity)) return false;
  digest = found->second.digest;
  return true;
}

bool KnownDigests::Find(const std::string &nativePath, std::string &digest) const {
  FileIdentity now;
  // A path that cannot be stat'ed or is not a regular file is not found.
  return IdentifyFile(nativePath, now) && Find(nativePath, now, digest);
}

std::string HexDigest(const unsigned char *bytes, unsigned length) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned i = 0; i < length; ++i) {
    // High half first: the byte 0x3a gives "3a".
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

}  // namespace rampart
