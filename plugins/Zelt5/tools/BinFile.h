// plugins/Zelt5/tools/BinFile.h - target files of the download mode.
//
// The content goes to "<target>.part", and only complete content is renamed
// to the target: nothing appears under the target's name before that, so a
// process killed mid-transfer leaves at most the part file. A failed
// transfer the program handles leaves no part file either.
#pragma once

#include <cstdint>
#include <string>

namespace Zelt5utils {

class PartFileWriter {
 public:
  explicit PartFileWriter(const std::u16string &targetPath);
  PartFileWriter(const PartFileWriter &) = delete;
  PartFileWriter &operator=(const PartFileWriter &) = delete;
  // Without Commit() the transfer did not complete: both files go.
  ~PartFileWriter();

  bool IsValid() const { return partHandle_ >= 0; }
  // False when the write fails or writes fewer bytes than asked.
  bool Write(const void *bytes, size_t size);
  // Moves the part file over the target; false (the part file deleted,
  // whatever was under the target's name left as it was) when it cannot.
  bool Commit();
  // Closes the part file and deletes it.
  void Abandon();
  const std::u16string &PartPath() const { return partPath_; }

 private:
  std::u16string targetPath_;
  std::u16string partPath_;
  int partHandle_ = -1;
};

// "@@INDEX@@" replaced by the index; else with `flag` the index before the
// last '.' of the path (or at its end); else the path unchanged.
std::u16string BuildTargetPath(const std::u16string &path, int32_t index, bool flag,
                               const std::u16string &marker = u"@@INDEX@@");

// "2-5", "5-2" and "2-5" select [2, 6); "7" selects [7, 8); no token leaves
// the range as it was.
void ParseAttributeRange(const std::u16string &text, uint32_t &start, uint32_t &end);

// The block size of "/blocksize" (null: not given): sizes from 1 to
// 2147483647 as given, everything else the default 16777216.
uint32_t BlockSizeOption(const char16_t *text);

}  // namespace Zelt5utils
