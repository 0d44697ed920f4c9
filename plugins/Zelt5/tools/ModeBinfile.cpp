/*
 * Writes binary content of one ODS instance to files: the instance's file content when it is an
 * ODSFile, else one attribute's blob, byte string or byte-string sequence. PartFileWriter writes
 * into "<target>.part" and renames it onto the target only in Commit, so the target never holds
 * partial content; a writer that is destroyed uncommitted removes its part file. mode_binfile
 * resolves the instance and derives the block size, the target path and the element range from the
 * arguments. It returns 0 or a negative code for each failure.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/tools/BinFile.h"
#include "plugins/Zelt5/tools/InstanceKey.h"
#include "plugins/Zelt5/tools/QueryFileReader.h"
#include "plugins/Zelt5/tools/internal/Resolve.h"
#include "plugins/Zelt5/tools/internal/Transfers.h"
#include "qor/args/MainArg.h"
#include "qor/log/Log.h"

namespace Zelt5utils {
namespace {

namespace ods = org::asam::ods;
constexpr const char *kModeBinfileSource = "mode_binfile";
// 0x1000000 bytes, i.e. 16 MiB.
constexpr uint32_t kDefaultBlockSize = 0x1000000;

int CreateEmpty(const std::string &path) {
  // Returns a descriptor or -1; an existing part file is truncated, and the mode is subject to the
  // umask.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool WriteAll(int fd, const void *bytes, size_t size) {
  const char *p = static_cast<const char *>(bytes);
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop resumes at the rest; EINTR is retried,
    // and a zero-byte write counts as failure so the loop cannot spin.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PartFileWriter::PartFileWriter(const std::u16string &targetPath)
    : targetPath_(targetPath), partPath_(targetPath + u".part") {
  partHandle_ = CreateEmpty(Zelt5::ToUtf8Text(partPath_));
}

PartFileWriter::~PartFileWriter() {
  // A part that was never committed is closed and deleted.
  if (IsValid()) Abandon();
}

bool PartFileWriter::Write(const void *bytes, size_t size) { return IsValid() && WriteAll(partHandle_, bytes, size); }

bool PartFileWriter::Commit() {
  if (!IsValid()) return false;
  // The handle is cleared on every path, so the writer is invalid afterwards and the destructor
  // does nothing.
  const bool closed = ::close(partHandle_) == 0;
  partHandle_ = -1;
  const std::string part = Zelt5::ToUtf8Text(partPath_);
  // A close that fails may have lost written bytes: the content is not complete.
  if (closed && ::rename(part.c_str(), Zelt5::ToUtf8Text(targetPath_).c_str()) == 0) return true;
  (void)::unlink(part.c_str());  // gone or not, the transfer has already failed
  return false;
}

void PartFileWriter::Abandon() {
  if (!IsValid()) return;
  (void)::close(partHandle_);  // the content is thrown away, so a failed close loses nothing
  partHandle_ = -1;
  (void)::unlink(Zelt5::ToUtf8Text(partPath_).c_str());  // gone or not, the transfer has already failed
}

std::u16string BuildTargetPath(const std::u16string &path, int32_t index, bool flag, const std::u16string &marker) {
  const std::string number = std::to_string(index);
  const std::u16string text(number.begin(), number.end());
  std::u16string out = path;
  const size_t at = out.find(marker);
  // Only the first occurrence of the marker is replaced, e.g. "/out/f_#.bin" with marker "#" and
  // index 3 gives "/out/f_3.bin".
  if (!marker.empty() && at != std::u16string::npos) return out.replace(at, marker.size(), text);
  if (!flag) return out;
  // Only the file name's dot counts: a dot in a folder name would send the
  // file into another folder.
  const size_t slash = out.find_last_of(u"/\\");
  const size_t dot = out.rfind(u'.');
  const bool inName = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  // E.g. index 3 turns "/out/f.bin" into "/out/f3.bin" and "/out.d/f" into "/out.d/f3".
  return inName ? out.insert(dot, text) : out + text;
}

void ParseAttributeRange(const std::u16string &text, uint32_t &start, uint32_t &end) {
  auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  size_t pos = 0;
  while (pos < text.size() && (isBlank(text[pos]) || text[pos] == u'-')) ++pos;
  // Text of only blanks and dashes leaves start and end as the caller set them.
  if (pos == text.size()) return;
  size_t stop = pos;
  while (stop < text.size() && !isBlank(text[stop]) && text[stop] != u'-') ++stop;
  int32_t a = ParseLong(text.substr(pos, stop - pos).c_str());
  int32_t b = a;
  // The separator that ended the first token is used up; the second token
  // ends only at blanks and tabs, so it may begin with '-'.
  pos = stop < text.size() ? stop + 1 : stop;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  if (pos < text.size()) {
    stop = pos;
    while (stop < text.size() && !isBlank(text[stop])) ++stop;
    b = ParseLong(text.substr(pos, stop - pos).c_str());
    if (a > b) std::swap(a, b);
  }
  start = static_cast<uint32_t>(a);
  // The end is exclusive: "2-5" and "5-2" both give start 2 and end 6, and "7" gives start 7 and
  // end 8.
  end = static_cast<uint32_t>(b) + 1;
}

uint32_t BlockSizeOption(const char16_t *text) {
  if (text == nullptr) return kDefaultBlockSize;
  // Only the low 32 bits are kept, so "-1" becomes 0xFFFFFFFF and, like 0, falls back to the
  // default; "4096" gives 4096.
  const uint32_t size = static_cast<uint32_t>(static_cast<uint64_t>(ParseInt64(text)));
  return size == 0 || size > 0x7FFFFFFFu ? kDefaultBlockSize : size;
}

int mode_binfile(ILog &log, const MainArg &args, Session *session) {
  ods::InstanceElement_var instance;
  const int resolved = GetInstanceElement(log, args, session, instance);
  // A nonzero resolution result is returned unchanged.
  if (resolved != 0) return resolved;
  // The instance is ended on every way out; a failure there is logged, never fatal.
  InstanceEnd end(log, kModeBinfileSource, instance);
  const uint32_t blockSize = BlockSizeOption(args.GetValue(u"/blocksize"));
  const char16_t *target = args.GetValue(u"/targetpath");
  if (target == nullptr) {
    log.Error(kModeBinfileSource, 241) << u"no targetpath given";
    return -23;
  }
  ods::ODSFile_var file;
  try {
    // Any exception from the upcast counts as "not a file", and the attribute path follows.
    file = instance->upcastODSFile();
  } catch (...) {
    file = ods::ODSFile::_nil();
  }
  if (!CORBA::is_nil(file)) {
    if (!WriteAoFileToFile(log, BuildTargetPath(target, 0, false), file.in(), blockSize)) {
      log.Error(kModeBinfileSource, 254) << u"error while writing AoFile to file occurred";
      return -26;
    }
    return 0;
  }
  const char16_t *attribute = args.GetValue(u"/attribute");
  if (attribute == nullptr) {
    log.Error(kModeBinfileSource, 262) << u"no attribute to retrieve given";
    return -25;
  }
  std::string name;
  Zelt5::WideToMultiByte(name, attribute, 65001);
  // An exception from getValue is not caught here.
  ods::NameValueUnit_var value = instance->getValue(name.c_str());
  const ods::TS_Union &u = value->value.u;
  switch (u._d()) {
    case ods::DT_BLOB:
      if (!WriteBlobToFile(log, BuildTargetPath(target, 0, false), u.blobVal(), blockSize)) {
        log.Error(kModeBinfileSource, 273) << u"unable to write blob to file";
        return -26;
      }
      return 0;
    case ods::DT_BYTESTR:
      if (!WriteByteStrToFile(log, BuildTargetPath(target, 0, false), u.bytestrVal())) {
        log.Error(kModeBinfileSource, 282) << u"unable to write blob to file";
        return -26;
      }
      return 0;
    case ods::DS_BYTESTR: {
      const ods::S_BYTESTR &elements = u.bytestrSeq();
      // Without "/attributerange" every element is written, i.e. the range [0, length).
      uint32_t start = 0, stop = elements.length();
      if (const char16_t *range = args.GetValue(u"/attributerange")) ParseAttributeRange(range, start, stop);
      // The last argument is false only when exactly one element is selected, e.g.
      // "/attributerange 4" gives [4, 5).
      if (!WriteByteStrSequenceToFiles(log, target, elements, start, stop, stop - start != 1)) {
        log.Error(kModeBinfileSource, 299) << u"unable to bytestream vector to file";
        return -26;
      }
      return 0;
    }
    default:
      // Every other attribute type ends with -27.
      log.Error(kModeBinfileSource, 305) << u"attribute type not supported";
      return -27;
  }
}

}  // namespace Zelt5utils
