/*
 * Copies server content into local files: an ODSFile read in chunks through its read transfer, a
 * Blob read in chunks by offset, or one or more byte strings. Each copy goes through a
 * PartFileWriter, which is committed (renamed onto the target) only after every byte was written,
 * and abandoned when a chunk or a write fails. Every failure writes one Error line under the
 * "mode_binfile" source and returns false. TransferClose ends the ODSFile transfer, and
 * InstanceEnd ends the resolved instance, on every way out of the scope.
 */
#include "plugins/Zelt5/tools/internal/Transfers.h"

#include <cstdio>
#include <string>

#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/tools/BinFile.h"
#include "qor/log/Log.h"

namespace Zelt5utils {
namespace {

namespace ods = org::asam::ods;
// Source tag for every Error line written in this file.
constexpr const char *kTransfersSource = "mode_binfile";

// Renames the complete part file to the target; says so when that fails.
bool CommitOrTell(ILog &log, PartFileWriter &writer, const std::u16string &path) {
  if (writer.Commit()) return true;
  log.Error(kTransfersSource, 74) << u"unable to rename '" << writer.PartPath().c_str() << u"' to '" << path.c_str() << u"'";
  return false;
}

// Closes a read transfer once, on every way out; its own failure is ignored.
struct TransferClose {
  // A reference to the caller's var, so the guard sees whatever it holds when Close runs; the
  // guard must not outlive that var.
  ods::ODSReadTransfer_var &transfer;
  bool closed = false;
  void Close() {
    if (closed || CORBA::is_nil(transfer)) return;
    // Set before the call, so that a close() that throws is not tried a second time from the
    // destructor.
    closed = true;
    try {
      transfer->close();
    } catch (...) {
    }
  }
  ~TransferClose() { Close(); }
};

}  // namespace

InstanceEnd::~InstanceEnd() {
  // A nil var means no instance was resolved, so there is nothing to destroy.
  if (CORBA::is_nil(instance_)) return;
  try {
    instance_->destroy();
  } catch (const ods::AoException &e) {
    log_.Error(source_, 320) << u"InstanceElement::destroy failed: " << e.reason.in();
  } catch (...) {
    log_.Error(source_, 320) << u"InstanceElement::destroy failed";
  }
}

bool WriteAoFileToFile(ILog &log, const std::u16string &path, ods::ODSFile_ptr file, uint32_t blockSize) {
  PartFileWriter writer(path);
  if (!writer.IsValid()) {
    log.Error(kTransfersSource, 128) << u"unable to open target file '" << path.c_str() << u"'";
    return false;
  }
  ods::ODSReadTransfer_var transfer = file->read();
  TransferClose closer{transfer};
  if (CORBA::is_nil(transfer)) {
    log.Error(kTransfersSource, 134) << u"Unable to retrieve ODSReadTransfer_var for ODSFile";
    return false;  // the writer leaves no file behind
  }
  const ods::T_LONGLONG size = file->getSize();
  // The size comes as two 32-bit halves, each taken as unsigned: high 1 and low -1 give
  // 0x1FFFFFFFF, which is 8589934591 bytes.
  uint64_t remaining =
      (static_cast<uint64_t>(static_cast<uint32_t>(size.high)) << 32) | static_cast<uint32_t>(size.low);
  while (remaining >= 1) {
    // Whole blocks until the tail: with blockSize 4096 and 10000 bytes, the chunks are 4096, 4096
    // and 1808.
    const uint32_t chunk = blockSize < remaining ? blockSize : static_cast<uint32_t>(remaining);
    ods::S_BYTE_var bytes = transfer->getOctetSeq(static_cast<CORBA::Long>(chunk));
    const uint32_t received = bytes->length();
    if (received == 0) {
      // Counting what was asked for would end the loop with a short file.
      log.Error(kTransfersSource, 141) << u"no data received from '" << path.c_str() << u"' before its end";
      return false;
    }
    if (!writer.Write(bytes->get_buffer(), received)) {
      writer.Abandon();
      log.Error(kTransfersSource, 145) << u"write to '" << path.c_str() << u"' failed";
      return false;
    }
    // Clamped, so a transfer that answers more than is left ends the loop at zero instead of
    // wrapping the unsigned count.
    remaining -= received < remaining ? received : remaining;
  }
  // The transfer is closed before the rename; the guard's destructor then does nothing.
  closer.Close();
  return CommitOrTell(log, writer, path);
}

bool WriteBlobToFile(ILog &log, const std::u16string &path, ods::Blob_ptr blob, uint32_t blockSize) {
  PartFileWriter writer(path);
  if (!writer.IsValid()) {
    log.Error(kTransfersSource, 53) << u"unable to open target file '" << path.c_str() << u"'";
    return false;
  }
  // A length of zero or less skips the loop and commits an empty file.
  const int32_t length = blob->getLength();
  int32_t remaining = length, offset = 0;
  const int32_t block = static_cast<int32_t>(blockSize);
  while (remaining >= 1) {
    const int32_t chunk = block < remaining ? block : remaining;
    ods::S_BYTE_var bytes = blob->get(offset, chunk);
    // The chunk must come back whole, because the next offset is counted from what was asked for.
    if (bytes->length() != static_cast<CORBA::ULong>(chunk)) {
      // Advancing by the block asked for would leave a hole or an overlap.
      writer.Abandon();
      log.Error(kTransfersSource, 62) << u"blob answered " << static_cast<int>(bytes->length()) << u" of "
                             << static_cast<int>(chunk) << u" bytes at offset " << static_cast<int>(offset);
      return false;
    }
    if (!writer.Write(bytes->get_buffer(), bytes->length())) {
      writer.Abandon();
      log.Error(kTransfersSource, 64) << u"write to '" << path.c_str() << u"' failed";
      return false;
    }
    // With 10000 bytes and blocks of 4096, the offsets read are 0, 4096 and 8192.
    remaining -= chunk;
    offset += chunk;
  }
  // The header belongs to content that arrived: it follows the rename.
  if (!CommitOrTell(log, writer, path)) return false;
  // The header lands beside the target as "<path>.header"; its path is converted to UTF-8 for
  // fopen.
  const std::string header = Zelt5::ToUtf8Text(path + u".header");
  if (FILE *f = std::fopen(header.c_str(), "wb")) {
    // A UTF-16 little-endian byte order mark, followed by the widened header text.
    const unsigned char bom[2] = {0xFF, 0xFE};
    bool ok = std::fwrite(bom, 1, 2, f) == 2;
    CORBA::String_var text = blob->getHeader();
    std::u16string wide;
    Zelt5::MultiByteToWide(wide, text.in(), 65001);
    for (char16_t c : wide) {
      // Each code unit is written low byte first: U+00C4 becomes the bytes C4 00.
      const unsigned char le[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
      ok = ok && std::fwrite(le, 1, 2, f) == 2;
    }
    (void)ok;  // the header file is a courtesy: its failure does not fail the content
    std::fclose(f);
  }
  return true;
}

bool WriteByteStrToFile(ILog &log, const std::u16string &path, const ods::T_BYTESTR &bytes) {
  PartFileWriter writer(path);
  if (!writer.IsValid()) {
    log.Error(kTransfersSource, 37) << u"unable to open target file '" << path.c_str() << u"'";
    return false;
  }
  // An empty byte string skips Write, so the commit leaves an empty target file.
  if (bytes.length() != 0 && !writer.Write(bytes.get_buffer(), bytes.length())) {
    writer.Abandon();
    log.Error(kTransfersSource, 42) << u"write to '" << path.c_str() << u"' failed";
    return false;
  }
  return CommitOrTell(log, writer, path);
}

bool WriteByteStrSequenceToFiles(ILog &log, const std::u16string &targetPath, const ods::S_BYTESTR &elements,
                                 uint32_t start, uint32_t end, bool flag) {
  // A start at or past the end is refused: with 3 elements, start 3 fails even when end is larger.
  if (start >= elements.length()) {
    log.Error(kTransfersSource, 186) << u"No elements to write to file when starting from " << static_cast<int>(start);
    return false;
  }
  // End is clamped to the length: start 1, end 10 and 3 elements write indexes 1 and 2. An end at
  // or below start writes nothing and returns true.
  if (end > elements.length()) end = elements.length();
  for (uint32_t i = start; i < end; ++i) {
    // Each element gets its own path, built from the target path, its index and the flag.
    const std::u16string path = BuildTargetPath(targetPath, static_cast<int32_t>(i), flag);
    // Stops at the first failed element; files already written for earlier indexes stay in place.
    if (!WriteByteStrToFile(log, path, elements[i])) {
      log.Error(kTransfersSource, 194) << u"Unable to write bytestream with index " << static_cast<int>(i);
      return false;
    }
  }
  return true;
}

}  // namespace Zelt5utils
