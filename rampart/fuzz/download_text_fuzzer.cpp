// The download checks on arbitrary text: authentication challenges, FTP
// answers, configured MD5 texts and the file names addresses suggest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rampart/DownloadQueue.h"
#include "rampart/Downloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  rampart::Text text = rampart::widen(bytes);
  (void)rampart::ParseRealm(text);
  (void)rampart::FtpReplyCode(bytes);
  (void)rampart::Md5Matches("900150983cd24fb0d6963f7d28e17f72", text);
  (void)rampart::MakeDownloadFileName(text);
  (void)rampart::FileUrlToPath(text);
  rampart::DownloadQueue queue;
  queue.folder = u"\\tmp\\dl";
  (void)queue.TargetPath(text, text);
  return 0;
}
