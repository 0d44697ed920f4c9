// rampart/DownloadQueue.h - the downloads of one download pass, and the
// checks the chain makes on a downloaded file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rampart/ChainCallback.h"
#include "rampart/Downloader.h"
#include "rampart/FileDigest.h"
#include "rampart/Text.h"

namespace rampart {

enum class DownloadItemState : uint32_t {
  Downloaded = 0,
  Added = 4,
};

struct DownloadItem {
  Text url;
  uint32_t expectedSize = 0;  // ExactSize
  uint32_t result = 0;
  DownloadItemState state = DownloadItemState::Added;
  int32_t index = 0;          // in the prerequisite list
  Text folderSpec;            // "sub\folder?file name"
  bool digest = false;        // its MD5 is checked: taken while it arrives
};

class DownloadQueue {
 public:
  DownloadQueue() = default;
  // Deletes the files of the delete list and the folders they leave empty,
  // up to the download folder.
  ~DownloadQueue();
  DownloadQueue(const DownloadQueue &) = delete;
  DownloadQueue &operator=(const DownloadQueue &) = delete;

  // What RunItem answers; the reason of a failure is in lastError.
  static constexpr uint32_t kItemDownloaded = 0;
  static constexpr uint32_t kItemFailed = 5;

  void AddItem(TextView url, uint32_t expectedSize, int32_t index, TextView folderSpec);
  // Where an address's file goes (a design path text).
  Text TargetPath(TextView url, TextView folderSpec) const;
  uint32_t RunItem(size_t index);

  Text folder;  // the download folder (a design path text)
  std::vector<DownloadItem> items;
  std::vector<Text> filesToDelete;
  CredentialsProvider *credentials = nullptr;
  IChainCallback *callback = nullptr;
  uint32_t lastError = 0;
  // Digests of the files of this run, so that an unchanged file is hashed once.
  KnownDigests digests;
};

// A file as one check sees it: its path put in native form once and the
// file opened once; its size and digest both come from that opening.
class DownloadedFile {
 public:
  explicit DownloadedFile(TextView path);
  ~DownloadedFile();
  DownloadedFile(const DownloadedFile &) = delete;
  DownloadedFile &operator=(const DownloadedFile &) = delete;

  // Whether the path names a regular file (one this process may not read too).
  bool Exists() const { return exists_; }
  // Empty when the path has no native form.
  const std::string &NativePath() const { return native_; }
  // Its size as the design takes it; 0 when it does not exist.
  uint32_t Size() const;
  // Its MD5 digest as 32 lower-case hexadecimal digits, over as many bytes as
  // Size() says; false for a file that cannot be read or is empty.
  bool Md5(std::string &digest) const;
  // The same, from `known` while the file is unchanged since its digest was
  // taken, else computed and remembered there.
  bool Md5(std::string &digest, KnownDigests &known) const;

 private:
  std::string native_;
  int fd_ = -1;
  bool exists_ = false;
  FileIdentity identity_;
};

// The file name an address suggests (at most 40 characters).
Text MakeDownloadFileName(TextView url);
// The path of a "file://" address (the prefix is case-sensitive); empty otherwise.
Text FileUrlToPath(TextView url);
// The MD5 digest of a file as 32 lower-case hexadecimal digits; false for a
// file that cannot be read or is empty.
bool ComputeFileMd5(TextView path, std::string &digest);
// The same, from `known` while the file is unchanged since its digest was
// taken, else computed and remembered there.
bool FileMd5(TextView path, std::string &digest, KnownDigests &known);
// Whether a digest matches the configured MD5 text: over the 32 computed
// digits, 'A'-'F' of the text taken as 'a'-'f'; a shorter text never matches.
bool Md5Matches(const std::string &computed, TextView configured);

}  // namespace rampart
