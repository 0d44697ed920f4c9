// rampart/DownloadQueue.cpp - download items, target paths and MD5 checks.
#include "rampart/DownloadQueue.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "oslayer/file.h"
#include "rampart/Properties.h"

namespace rampart {

namespace {

// Rejects exactly the nine characters listed. Every other code unit, control characters included,
// counts as part of a file name for MakeDownloadFileName.
bool IsValidFileNameChar(char16_t c) {
  switch (c) {
    case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
      return false;
    default:
      return true;
  }
}

// The backslash is added only to a non-empty path that does not already end in one, so joined
// parts never get a doubled separator and an empty path stays empty.
void AppendSeparator(Text &path) {
  if (!path.empty() && path.back() != u'\\') path += u'\\';
}

// How many bytes the MD5 check of a file of `bytes` bytes reads: its design
// size; 0 where the check refuses the file (empty, or the failure value).
uint32_t Md5Length(uint64_t bytes) {
  const uint32_t size = DesignSize(bytes);
  return size == kFailedDesignSize ? 0 : size;
}

}  // namespace

// A file whose path has no native form is not unlinked, but the empty folders between its parent
// and the download folder are still removed.
DownloadQueue::~DownloadQueue() {
  for (const Text &file : filesToDelete) {
    std::string native;
    if (oslayer::file::nativePath(narrow(file), native)) unlink(native.c_str());
    RemoveEmptyFoldersUpTo(ParentFolder(file), folder);
  }
}

void DownloadQueue::AddItem(TextView url, uint32_t expectedSize, int32_t index, TextView folderSpec) {
  DownloadItem item;
  item.url = Text(url);
  item.expectedSize = expectedSize;
  item.index = index;
  item.folderSpec = Text(folderSpec);
  items.push_back(std::move(item));
}

// folderSpec is split at its first '?': the text before it is a subfolder of the download folder,
// and the text after it is the file name. For example, folder "D:\dl" with spec
// "tools\x?setup.exe" gives "D:\dl\tools\x\setup.exe". With no '?', or with nothing after it, the
// name comes from MakeDownloadFileName of the URL.
Text DownloadQueue::TargetPath(TextView url, TextView folderSpec) const {
  Text path = folder;
  AppendSeparator(path);
  size_t q = folderSpec.find(u'?');
  TextView sub = folderSpec.substr(0, q);
  TextView name = q == TextView::npos ? TextView() : folderSpec.substr(q + 1);
  path += sub;
  AppendSeparator(path);
  path += name.empty() ? MakeDownloadFileName(url) : Text(name);
  return path;
}

// Each run gets a fresh Downloader that takes a digest only for items marked for an MD5 check.
// Start is called with wait set, so the download has finished before Start returns. lastError
// keeps the raw code, while the caller sees only kItemDownloaded or kItemFailed.
uint32_t DownloadQueue::RunItem(size_t index) {
  if (index >= items.size()) return kItemFailed;
  DownloadItem &item = items[index];
  auto downloader = std::make_unique<Downloader>(callback, credentials);
  downloader->SetDigest(item.digest);
  const Text target = TargetPath(item.url, item.folderSpec);
  uint32_t result = downloader->Start(item.url, target, true);
  lastError = result;
  std::string md5, native;
  FileIdentity identity;
  // Only where the check's MD5 covers the whole file: there the digest taken
  // on the way and the check's agree.
  if (result == 0 && downloader->Digest(md5) && oslayer::file::nativePath(narrow(target), native) &&
      IdentifyFile(native, identity)) {
    // The digest is remembered under the identity the file has after the download, so a later
    // FileMd5 on the unchanged file finds it instead of reading the file again.
    const uint32_t checked = Md5Length(static_cast<uint64_t>(identity.size));
    if (checked != 0 && checked == static_cast<uint64_t>(identity.size)) digests.Remember(native, identity, md5);
  }
  downloader.reset();
  if (result != 0) return kItemFailed;
  item.state = DownloadItemState::Downloaded;
  return kItemDownloaded;
}

Text MakeDownloadFileName(TextView url) {
  if (url.empty()) return {};
  size_t end = url.size() - 1;
  size_t first = url.find(u"://");
  if (first != TextView::npos) {
    // A second "://" later in the address caps the search at its position, so the name is taken
    // from the text before it.
    size_t second = url.find(u"://", first + 4);
    if (second != TextView::npos) end = second;
  }
  size_t last = end;
  size_t dot = url.rfind(u'.', end);
  if (dot != TextView::npos) {
    size_t i = dot + 1;
    while (i < end && IsValidFileNameChar(url[i])) ++i;
    // When the characters after the dot run valid all the way to end, last stays at end. Otherwise
    // last is the final valid character after the dot.
    last = i == end ? end : i - 1;
  }
  // For example, an address ending in '/' with no dot after it yields an empty name.
  if (!IsValidFileNameChar(url[last])) return {};
  size_t begin = last;
  size_t count = 1;
  // At most 40 characters are taken, counting the one at last, so a longer name keeps only its
  // final 40 characters.
  while (begin > 0 && count < 40 && IsValidFileNameChar(url[begin - 1])) {
    --begin;
    ++count;
  }
  return Text(url.substr(begin, last - begin + 1));
}

Text FileUrlToPath(TextView url) {
  // Only the exact lower-case prefix is recognized, and the rest is returned as it stands.
  if (url.size() >= 7 && url.substr(0, 7) == u"file://") return Text(url.substr(7));
  return {};
}

// On a path with no native form, fd_ stays -1 and the file reports that it does not exist.
DownloadedFile::DownloadedFile(TextView path) {
  if (!oslayer::file::nativePath(narrow(path), native_)) {
    native_.clear();
    return;
  }
  // Non-blocking, so that a FIFO in the file's place does not hold the check up.
  fd_ = open(native_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The identity, size included, is taken from the descriptor already opened, so Size() and Md5()
  // describe one and the same file.
  if (fd_ >= 0) {
    exists_ = IdentifyOpenFile(fd_, identity_);
  } else if (errno == EACCES) {
    // A file this process may not read is still there, with its size; only
    // its digest cannot be taken.
    exists_ = IdentifyFile(native_, identity_);
  }
}

DownloadedFile::~DownloadedFile() {
  if (fd_ >= 0) close(fd_);
}

// A missing file gives 0 here, without calling DesignSize.
uint32_t DownloadedFile::Size() const { return exists_ ? DesignSize(static_cast<uint64_t>(identity_.size)) : 0; }

// Hashes the first Md5Length bytes with pread from explicit offsets, so the descriptor's position
// plays no part. A read interrupted by a signal is retried.
bool DownloadedFile::Md5(std::string &digest) const {
  digest.clear();
  if (fd_ < 0 || !exists_) return false;
  const uint32_t size = Md5Length(static_cast<uint64_t>(identity_.size));
  if (size == 0) return false;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return false;
  std::vector<unsigned char> block(65536);
  uint64_t done = 0;
  while (done < size) {
    const uint64_t left = size - done;
    size_t want = left < block.size() ? static_cast<size_t>(left) : block.size();
    ssize_t got = pread(fd_, block.data(), want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  // Only a 16-byte result is accepted; HexDigest then gives the 32-digit text that Md5Matches
  // compares against.
  if (EVP_DigestFinal_ex(ctx.get(), md, &mdLength) != 1 || mdLength != 16) return false;
  digest = HexDigest(md, mdLength);
  return true;
}

// A remembered digest is looked up by native path and by the identity captured at opening, before
// any bytes are read.
bool DownloadedFile::Md5(std::string &digest, KnownDigests &known) const {
  if (exists_ && known.Find(native_, identity_, digest)) return true;
  if (!Md5(digest)) return false;
  // Remembered only when the file did not change while it was read.
  FileIdentity after;
  if (IdentifyOpenFile(fd_, after) && after == identity_) known.Remember(native_, identity_, digest);
  return true;
}

bool ComputeFileMd5(TextView path, std::string &digest) { return DownloadedFile(path).Md5(digest); }

bool FileMd5(TextView path, std::string &digest, KnownDigests &known) {
  return DownloadedFile(path).Md5(digest, known);
}

// Only the configured text is folded to lower case; the computed digest is compared as it is. A
// configured text longer than 32 characters matches on its first 32. For example, configured
// "ABCD…" matches computed "abcd…".
bool Md5Matches(const std::string &computed, TextView configured) {
  if (computed.size() != 32) return false;
  for (size_t i = 0; i < 32; ++i) {
    if (i >= configured.size()) return false;
    char16_t c = configured[i];
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(computed[i])) return false;
  }
  return true;
}

}  // namespace rampart
