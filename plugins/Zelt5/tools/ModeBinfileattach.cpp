/*
 * Attaches the contents of a local file to an instance element on the ODS server, as a blob
 * attribute, a byte-string attribute or the content of an AoFile instance, chosen by /datatype.
 * mode_binfileattach resolves the instance, checks its arguments, reads the whole file with
 * ReadFileToMemory and then writes it inside a TransactionGuard scope. The guard commits when its
 * scope ends normally and aborts when an exception ends it. BlobEnd and FileCloser likewise tie
 * cleanup to scope exit, so every early return and every throw closes the descriptor and removes a
 * blob made for a failed store. Each failing step returns its own negative code.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/tools/internal/Resolve.h"
#include "plugins/Zelt5/tools/internal/Transfers.h"
#include "plugins/Zelt5/tools/internal/Upload.h"
#include "qor/args/MainArg.h"
#include "qor/log/Log.h"

namespace Zelt5utils {
namespace {

namespace ods = org::asam::ods;
constexpr const char *kModeBinfileattachSource = "mode_binfileattach";

// A byte sequence over the buffer, without a copy.
ods::S_BYTE View(std::vector<uint8_t> &buffer) {
  // Length and maximum are both the buffer size, and the final false leaves the memory unowned by
  // the sequence, so the buffer must outlive the sequence and must not be resized while the
  // sequence is in use.
  return ods::S_BYTE(static_cast<CORBA::ULong>(buffer.size()), static_cast<CORBA::ULong>(buffer.size()),
                     buffer.data(), false);
}

// A blob made for an upload that fails is destroyed on the way out too, so
// no failed upload leaves objects on the server; that destroy's own failure
// is logged and never hides the store's exception.
struct BlobEnd {
  ILog &log;
  ods::Blob_var &blob;
  ~BlobEnd() {
    // A nil blob has nothing to destroy, and with no exception in flight the success path destroys
    // the blob itself.
    if (CORBA::is_nil(blob) || std::uncaught_exceptions() == 0) return;
    // An exception leaving a destructor during unwinding would terminate the program, so every
    // failure here is caught and only logged.
    try {
      blob->destroy();
    } catch (...) {
      log.Error(kModeBinfileattachSource, 160) << u"Blob::destroy failed";
    }
  }
};

struct FileCloser {
  // Descriptor returned by open, negative when open failed; only a non-negative one is closed.
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

TransactionGuard::TransactionGuard(ILog &log, Session *session, bool armed)
    : log_(log), session_(session), armed_(armed), exceptions_(std::uncaught_exceptions()) {
  // An unarmed guard never touches the session, here or in the destructor.
  if (armed_) session_->startTransaction();
}

TransactionGuard::~TransactionGuard() {
  if (!armed_) return;
  // More exceptions in flight now than at construction means a throw is leaving this scope.
  if (std::uncaught_exceptions() > exceptions_) {
    // The store failed: nothing of it may become permanent.
    try {
      session_->abortTransaction();
    } catch (...) {
      log_.Error(kModeBinfileattachSource, 240) << u"abortTransaction failed";
    }
    return;
  }
  // Commit failures are logged and swallowed for the same reason: a throwing destructor could
  // terminate the program.
  try {
    session_->commitTransaction();
  } catch (...) {
    log_.Error(kModeBinfileattachSource, 245) << u"commitTransaction failed";
  }
}

bool ReadFileToMemory(ILog &log, const std::u16string &path, std::vector<uint8_t> &buffer) {
  // Cleared first, so a zero-size file returns true with an empty buffer.
  buffer.clear();
  FileCloser file{::open(Zelt5::ToUtf8Text(path).c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    log.Error(kModeBinfileattachSource, 33) << u"Unable to open file for read! '" << path.c_str() << u"'";
    return false;
  }
  struct stat info;
  if (::fstat(file.fd, &info) != 0 || info.st_size < 0) {
    log.Error(kModeBinfileattachSource, 40) << u"Invalid file size! '" << path.c_str() << u"'";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // 2147483648 is 2^31: a file of exactly that size still loads and one byte more is refused,
  // which also keeps every size within the CORBA::ULong casts made by the callers.
  if (size > 2147483648ull) {
    log.Error(kModeBinfileattachSource, 45) << u"File is bigger than 2 GB we do not try to load it! '" << path.c_str() << u"'";
    return false;
  }
  if (size == 0) return true;
  try {
    // resize can throw bad_alloc or length_error; both are reported as an allocation failure.
    buffer.resize(size);
  } catch (const std::exception &) {
    log.Error(kModeBinfileattachSource, 54) << u"Unable to allocate " << static_cast<unsigned long long>(size) << u" bytes";
    return false;
  }
  size_t done = 0;
  // read may return fewer bytes than asked, so the loop repeats until all are in. An interrupted
  // call is retried. An early end of file, for example when the file shrank after fstat, leaves
  // done short and fails the check below.
  while (done < size) {
    const ssize_t n = ::read(file.fd, buffer.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      log.Error(kModeBinfileattachSource, 60) << u"Unable to read file content! '" << path.c_str() << u"'";
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != size) {
    log.Error(kModeBinfileattachSource, 66) << u"Number of bytes read does not match file size! '" << path.c_str() << u"'";
    return false;
  }
  return true;
}

int mode_binfileattach(ILog &log, const MainArg &args, Session *session) {
  ods::InstanceElement_var instance;
  // A non-zero result from GetInstanceElement is already an error code and is passed on unchanged.
  const int resolved = GetInstanceElement(log, args, session, instance);
  if (resolved != 0) return resolved;
  InstanceEnd end(log, kModeBinfileattachSource, instance);
  const char16_t *attribute = args.GetValue(u"/attribute");
  if (attribute == nullptr) {
    log.Error(kModeBinfileattachSource, 119) << u"no attribute to retrieve given";
    return -25;
  }
  const char16_t *source = args.GetValue(u"/sourcepath");
  if (source == nullptr) {
    log.Error(kModeBinfileattachSource, 125) << u"no sourcePath given";
    return -301;
  }
  const char16_t *dataType = args.GetValue(u"/datatype");
  if (dataType == nullptr) {
    log.Error(kModeBinfileattachSource, 131) << u"no datatype given (/datatype)";
    return -302;
  }
  const char16_t *transactionOption = args.GetValue(u"/opentransaction");
  // Transactions stay on unless /opentransaction is exactly "no"; "No" or any other value keeps
  // them on.
  const bool transaction = transactionOption == nullptr || std::u16string(transactionOption) != u"no";
  const std::u16string type(dataType);
  const std::u16string path(source);
  std::vector<uint8_t> buffer;
  std::string name;
  Zelt5::WideToMultiByte(name, attribute, 65001);

  if (type == u"DT_BLOB") {
    if (!ReadFileToMemory(log, path, buffer)) {
      log.Error(kModeBinfileattachSource, 145) << u"Unable to read file to memory. '" << source << u"'";
      return -303;
    }
    ods::Blob_var blob = session->createBlob();
    // Declared before the guard, so on a throw the transaction is aborted first and the blob
    // destroyed after that.
    BlobEnd blobEnd{log, blob};
    if (const char16_t *header = args.GetValue(u"/blobheader")) {
      std::string text;
      Zelt5::WideToMultiByte(text, header, 65001);
      blob->setHeader(text.c_str());
    }
    blob->append(View(buffer));
    ods::NameValueUnit value;
    value.valName = name.c_str();
    value.value.flag = 15;
    value.value.u.blobVal(blob.in());
    value.unit = "";
    {
      // The inner scope ends the guard, and so commits, before the explicit destroy below.
      TransactionGuard guard(log, session, transaction);
      instance->setValue(value);
    }
    // On success the blob is destroyed once its value is stored; BlobEnd then returns early
    // because no exception is in flight.
    blob->destroy();
    return 0;
  }
  if (type == u"DT_BYTESTR") {
    if (!ReadFileToMemory(log, path, buffer)) {
      log.Error(kModeBinfileattachSource, 175) << u"Unable to read file to memory. '" << source << u"'";
      return -341;
    }
    // Unlike the blob path, the bytes are copied into a sequence that owns them: the constructor
    // sets the maximum and length() sets the count in use.
    ods::T_BYTESTR bytes(static_cast<CORBA::ULong>(buffer.size()));
    bytes.length(static_cast<CORBA::ULong>(buffer.size()));
    for (size_t i = 0; i < buffer.size(); ++i) bytes[static_cast<CORBA::ULong>(i)] = buffer[i];
    ods::NameValueUnit value;
    value.valName = name.c_str();
    value.value.flag = 15;
    value.value.u.bytestrVal(bytes);
    value.unit = "";
    // The guard lives until return, so the commit happens as the function leaves after setValue.
    TransactionGuard guard(log, session, transaction);
    instance->setValue(value);
    return 0;
  }
  if (type == u"AOFILE") {
    if (!ReadFileToMemory(log, path, buffer)) {
      log.Error(kModeBinfileattachSource, 195) << u"Unable to read file to memory. '" << source << u"'";
      return -351;
    }
    ods::ODSFile_var file;
    // A throwing upcast is treated like a nil result, so both end with -352.
    try {
      file = instance->upcastODSFile();
    } catch (...) {
      file = ods::ODSFile::_nil();
    }
    if (CORBA::is_nil(file)) {
      log.Error(kModeBinfileattachSource, 206) << u"Instance is not of type AoFile";
      return -352;
    }
    ods::InstanceElement_var view = ods::InstanceElement::_duplicate(file.in());
    InstanceEnd viewEnd(log, kModeBinfileattachSource, view);
    // Declared after viewEnd, so the transaction ends before viewEnd is destroyed; append,
    // putOctectSeq and close all run inside it, and a throw from any of them aborts it.
    TransactionGuard guard(log, session, transaction);
    ods::ODSWriteTransfer_var transfer = file->append();
    transfer->putOctectSeq(View(buffer));
    transfer->close();
    return 0;
  }
  log.Error(kModeBinfileattachSource, 220) << u"unsupported datatype '" << dataType << u"'";
  return -333;
}

}  // namespace Zelt5utils
