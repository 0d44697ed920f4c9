// qor/log/LogImp.cpp - the log and its lines.
#include "qor/log/LogImp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "oslayer/debugout.h"
#include "qor/log/WideFormat.h"
#include "qor/log/internal/Text.h"

namespace qor::util::file::log {
namespace {

static_assert(sizeof(char16_t) == 2);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "log files are written as native UTF-16LE units");

// Written after the byte-order mark of a new file, or at the end of an existing one, each time the
// file is opened.
constexpr char16_t kBanner[] = u"***************** New logfile section *******************";
constexpr char16_t kSeparator[] = u"\r\n";
// Bits 0x1 to 0x80. The time and source prefix bits alone never start a line.
constexpr unsigned kLineOutputs = 0xFF;  // a line is started only when one of these is set

// Starts with one reference, owned by the ILogOut that StartLine returns. Text gathers in text_
// and reaches the owner's Write only from the destructor, once per line.
class ILogLineImp final : public ILogLine {
 public:
  ILogLineImp(ILogGlob *owner, unsigned type, unsigned keyword) : owner_(owner), type_(type), keyword_(keyword) {}
  ~ILogLineImp() override {
    // A line that gathered no text is not written at all.
    if (text_.empty()) return;
    try {
      owner_->Write(text_.c_str(), type_, keyword_);
    } catch (...) {
      // A line ends in a destructor; whatever an output throws stays here.
    }
  }

  ILogLine &operator<<(const long long &v) override {
    char buffer[64];
    return Ascii(buffer, std::snprintf(buffer, sizeof buffer, "%lld", v));
  }
  ILogLine &operator<<(const unsigned long long &v) override {
    char buffer[64];
    return Ascii(buffer, std::snprintf(buffer, sizeof buffer, "%llu", v));
  }
  ILogLine &operator<<(const unsigned char &v) override { return *this << unsigned(v); }
  ILogLine &operator<<(const unsigned short &v) override { return *this << unsigned(v); }
  ILogLine &operator<<(const unsigned &v) override {
    char buffer[64];
    return Ascii(buffer, std::snprintf(buffer, sizeof buffer, "%u", v));
  }
  ILogLine &operator<<(const unsigned long &v) override { return *this << static_cast<unsigned long long>(v); }
  ILogLine &operator<<(const signed char &v) override { return *this << int(v); }
  ILogLine &operator<<(const short &v) override { return *this << int(v); }
  ILogLine &operator<<(const int &v) override {
    char buffer[64];
    return Ascii(buffer, std::snprintf(buffer, sizeof buffer, "%d", v));
  }
  ILogLine &operator<<(const long &v) override { return *this << static_cast<long long>(v); }
  ILogLine &operator<<(const float &v) override { return *this << double(v); }
  ILogLine &operator<<(const double &v) override {
    char buffer[64];
    return Ascii(buffer, std::snprintf(buffer, sizeof buffer, "%g", v));
  }
  ILogLine &operator<<(const char *utf8) override {
    if (utf8) qor_log_internal::AppendUtf8(text_, utf8);
    return *this;
  }
  ILogLine &operator<<(const char16_t *text) override {
    if (text) text_ += text;
    return *this;
  }
  ILogLine &Printf(const char16_t *format, ...) override {
    va_list args;
    va_start(args, format);
    AppendFormatted(format, args);
    va_end(args);
    return *this;
  }
  ILogLine &PrintfLine(const char16_t *format, ...) override {
    va_list args;
    va_start(args, format);
    AppendFormatted(format, args);
    va_end(args);
    // The separator is asked from the owning log on each call.
    text_ += owner_->GetLineSeparator();
    return *this;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    uint32_t left = --references_;
    // The count is read before the delete, so no member is touched after the destructor has
    // written the line.
    if (left == 0) delete this;
    return left;
  }

 private:
  // Appends the n characters a counted print wrote into a 64-character buffer.
  ILogLine &Ascii(const char *buffer, int n) {
    // A negative n, as snprintf returns on failure, appends nothing. At most 63 characters are
    // taken, the most snprintf can leave in the 64-byte buffer.
    for (int i = 0; i < n && i < 63; ++i) text_ += char16_t(static_cast<unsigned char>(buffer[i]));
    return *this;
  }
  void AppendFormatted(const char16_t *format, va_list args) {
    char16_t buffer[2048];
    // n is the character count FormatWideV reports for buffer, so the append needs no terminator.
    size_t n = FormatWideV(buffer, 2048, format, args);
    text_.append(buffer, n);
  }

  ILogGlob *owner_;
  std::u16string text_;
  uint32_t references_ = 1;
  unsigned type_;
  unsigned keyword_;
};

// Loops until every byte is written: short writes advance, EINTR retries, and any other error sets
// failed and stops. failed is only ever set, so callers chain several calls and check once.
void WriteAll(int fd, const void *data, size_t bytes, bool &failed) {
  const char *p = static_cast<const char *>(data);
  while (bytes > 0) {
    ssize_t n = ::write(fd, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      return;
    }
    p += n;
    bytes -= size_t(n);
  }
}

// File names are held as UTF-16 and handed to open and unlink as UTF-8.
std::string NativePath(const std::u16string &path) {
  std::string native;
  qor_log_internal::AppendWideAsUtf8(native, path.c_str(), path.size());
  return native;
}

}  // namespace

ILogImp::ILogImp(const char16_t *fileName, const char16_t *namePrefix, const unsigned &infoMask,
                 IAdditionalOutput *additional)
    : fileName_(fileName ? fileName : u""),
      namePrefix_(namePrefix ? namePrefix : u""),
      infoMask_(infoMask),
      created_(int64_t(std::time(nullptr))),
      additional_(additional) {
  // Only a non-empty name turns on the file output here.
  if (!fileName_.empty()) outputs_ = kOutputFile;
  // Attaching may call Enable at once when a controller is already active. That sets the
  // controller bit and replaces the infoMask_ given above.
  if (additional_) additional_->Attach(this);
}

ILogImp::~ILogImp() {
  if (additional_) {
    try {
      // Detached before the file closes, so the output stops calling back into this log.
      // Exceptions are swallowed because a destructor must not throw.
      additional_->Detach(this);
      additional_->Release();
    } catch (...) {
    }
  }
  CloseFileLocked();
}

ILogOut ILogImp::Fatal(const char *sourceFile, unsigned line) {
  // Counted before any output check, so the counts include lines that no output receives.
  ++errorCount_;
  return StartLine(sourceFile, line, kTypeFatal, 0, u": FATALERROR: ", nullptr);
}

ILogOut ILogImp::Error(const char *sourceFile, unsigned line) {
  ++errorCount_;
  return StartLine(sourceFile, line, kTypeError, 0, u": ERROR: ", nullptr);
}

ILogOut ILogImp::Warning(const char *sourceFile, unsigned line) {
  ++warningCount_;
  return StartLine(sourceFile, line, kTypeWarning, 0, u": Warning: ", nullptr);
}

ILogOut ILogImp::Info(const char *sourceFile, unsigned line, const unsigned &level) {
  // The cheap path: a level that is not selected builds nothing at all.
  if ((infoMask_.load(std::memory_order_relaxed) & (1u << (level & 31))) == 0) return ILogOut();
  // The selected bit becomes the line's keyword. For level 31 it is 0x80000000, which Write hands
  // on as a negative int.
  return StartLine(sourceFile, line, kTypeInfo, 1u << (level & 31), nullptr, &level);
}

ILogOut ILogImp::StartLine(const char *sourceFile, unsigned line, unsigned type, unsigned keyword,
                           const char16_t *kind, const unsigned *level) {
  unsigned outputs = outputs_.load(std::memory_order_relaxed);
  // With none of the line outputs set, callers get an empty holder, and their inserters do
  // nothing.
  if ((outputs & kLineOutputs) == 0) return ILogOut();
  auto *entry = new ILogLineImp(this, type, keyword);
  ILogOut holder(entry);  // takes the creator's reference
  ILogLine &l = *entry;
  if (outputs & kOutputTimePrefix) {
    // Seconds since this log was constructed, not wall-clock time.
    long long seconds = static_cast<long long>(int64_t(std::time(nullptr)) - created_);
    l << u"T=" << seconds << u"s: ";
  }
  if ((outputs & kOutputSourcePrefix) && sourceFile) {
    const char *base = sourceFile;
    // Keeps the text after the last slash or backslash, so src/net\Conn.cpp gives Conn.cpp.
    for (const char *p = sourceFile; *p; ++p) {
      if (*p == '\\' || *p == '/') base = p + 1;
    }
    l << base << u"(" << line << u"): ";
  }
  l << namePrefix_.c_str();
  // Info passes its level and no kind, while the other kinds pass a kind and no level. Level 2
  // prints ": Info(02): ".
  if (level) {
    l.Printf(u": Info(%02u): ", *level);
  } else {
    l << kind;
  }
  // The holder keeps the single reference, so the line is written when the caller's temporary goes
  // at the end of the statement.
  return holder;
}

void ILogImp::Write(const char16_t *text, const unsigned &type, const unsigned &keyword) {
  if (!text) return;
  unsigned outputs = outputs_.load(std::memory_order_relaxed);
  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  // The lock serializes file, debugger and console writes. With only additional outputs set, no
  // lock is taken.
  if (outputs & (kOutputFile | kOutputDebugger | kOutputConsole)) guard.lock();
  size_t units = std::char_traits<char16_t>::length(text);
  if (outputs & kOutputFile) WriteFile(text, units);
  if (outputs & kOutputDebugger) {
    std::string narrow;
    qor_log_internal::AppendWideAsUtf8(narrow, text, units);
    oslayer::dbg::output(narrow.c_str());
  }
  if (outputs & kOutputConsole) {
    std::string narrow;
    qor_log_internal::AppendWideAsUtf8(narrow, text, units);
    narrow += "\r\n";
    std::fwrite(narrow.data(), 1, narrow.size(), stdout);
  }
  // The additional output gets the text without the file separator. The keyword is reinterpreted
  // as int for its interface.
  if ((outputs & (kOutputAdditional | kOutputAdditionalByController)) && additional_) {
    int signedKeyword = int(keyword);
    additional_->Write(type, signedKeyword, text);
  }
}

bool ILogImp::OpenFile() {
  if (fileName_.empty()) return false;
  std::string path = NativePath(fileName_);
  bool created = true;
  // O_EXCL tells a newly created file from an existing one, so only a new file gets the byte-order
  // mark.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    ReportFileProblem(u"Unable to open log file '");
    return false;
  }
  bool failed = false;
  if (created) {
    // FF FE marks the file as UTF-16LE, matching the native units asserted above.
    const unsigned char bom[2] = {0xFF, 0xFE};
    WriteAll(fd, bom, 2, failed);
  } else if (::lseek(fd, 0, SEEK_END) < 0) {
    failed = true;
  }
  // Sizes drop each array's terminating unit. failed carries over from earlier steps, so one check
  // covers every write.
  WriteAll(fd, kBanner, sizeof kBanner - sizeof(char16_t), failed);
  WriteAll(fd, kSeparator, sizeof kSeparator - sizeof(char16_t), failed);
  if (failed) {
    ::close(fd);
    ReportFileProblem(u"Unable to write log file '");
    return false;
  }
  struct stat info;
  // The file length, with mark and banner, seeds the position that is checked against the size
  // limit.
  filePosition_ = ::fstat(fd, &info) == 0 ? uint64_t(info.st_size) : 0;
  fd_ = fd;
  // A successful open re-arms the one-time problem report.
  fileProblemReported_ = false;
  return true;
}

void ILogImp::WriteFile(const char16_t *text, size_t units) {
  // Opened on the first line, and again after CloseFile or DeleteLogFile. When the open fails,
  // OpenFile reports it and the line is not written to the file.
  if (fd_ < 0 && !OpenFile()) return;
  bool failed = false;
  // A limit of 0 means no limit. With 1024 KB set (1048576 bytes), a position of 1048600 sends the
  // next line to offset 2, over the oldest lines.
  if (maxFileSize_ != 0 && filePosition_ > maxFileSize_) {
    // Wrap: write on just after the byte-order mark; the file keeps its length.
    if (::lseek(fd_, 2, SEEK_SET) < 0) failed = true;
    filePosition_ = 2;
  }
  // Line and separator in one write; the position counts the line only.
  lineBuffer_.assign(text, units);
  lineBuffer_ += kSeparator;
  WriteAll(fd_, lineBuffer_.data(), lineBuffer_.size() * sizeof(char16_t), failed);
  filePosition_ += units * sizeof(char16_t);
  if (failed) ReportFileProblem(u"Unable to write log file '");
}

void ILogImp::ReportFileProblem(const char16_t *what) {
  // Reported once until OpenFile succeeds or SetFileName sets a new name, so a failing file does
  // not repeat the error on every line.
  if (fileProblemReported_) return;
  fileProblemReported_ = true;
  std::u16string text = namePrefix_ + u": ERROR: " + what + fileName_ + u"'";
  // Goes through WriteOthers, not Write. This runs inside Write with lock_ held, and Write would
  // lock again and reach WriteFile again.
  WriteOthers(text, outputs_.load(std::memory_order_relaxed), kTypeError, 0);
}

// The outputs other than the file, for the log's own report of a file problem.
void ILogImp::WriteOthers(const std::u16string &text, unsigned outputs, unsigned type, unsigned keyword) {
  std::string narrow;
  qor_log_internal::AppendWideAsUtf8(narrow, text.c_str(), text.size());
  if (outputs & kOutputDebugger) oslayer::dbg::output(narrow.c_str());
  if (outputs & kOutputConsole) {
    narrow += "\r\n";
    std::fwrite(narrow.data(), 1, narrow.size(), stdout);
  }
  if ((outputs & (kOutputAdditional | kOutputAdditionalByController)) && additional_) {
    int signedKeyword = int(keyword);
    additional_->Write(type, signedKeyword, text.c_str());
  }
}

void ILogImp::CloseFileLocked() {
  // Callers hold lock_, except the destructor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ILogImp::CloseFile() {
  std::lock_guard<std::mutex> guard(lock_);
  CloseFileLocked();
}

void ILogImp::Flush() {
  std::lock_guard<std::mutex> guard(lock_);
  // fsync pushes the file to disk. stdout is flushed only while the console output is on.
  if (fd_ >= 0) ::fsync(fd_);
  if (outputs_.load() & kOutputConsole) std::fflush(stdout);
}

void ILogImp::DeleteLogFile() {
  std::lock_guard<std::mutex> guard(lock_);
  CloseFileLocked();
  // The file bit stays set, so the next line recreates the file with a new byte-order mark.
  if (!fileName_.empty()) ::unlink(NativePath(fileName_).c_str());
}

void ILogImp::SetFileName(const char16_t *path) {
  if (!path) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Setting the same name keeps the open file and its position.
  if (fileName_ == path) return;
  CloseFileLocked();
  fileName_ = path;
  fileProblemReported_ = false;
  if (fileName_.empty()) {
    outputs_.fetch_and(~kOutputFile);
  } else {
    outputs_.fetch_or(kOutputFile);
  }
}

void ILogImp::SetInfoMask(const unsigned &mask) {
  std::lock_guard<std::mutex> guard(lock_);
  infoMask_ = mask;
}

void ILogImp::SetOutputs(const unsigned &bits) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only Enable and Disable change the controller bit: outputs 0x12 followed by SetOutputs(0x1)
  // become 0x11.
  unsigned controller = outputs_.load() & kOutputAdditionalByController;
  outputs_ = (bits & ~kOutputAdditionalByController) | controller;
}

void ILogImp::SetMaxSizeKB(unsigned kilobytes) {
  std::lock_guard<std::mutex> guard(lock_);
  // 64-bit product: limits of 4 GB and more must not wrap to a tiny or no limit.
  maxFileSize_ = uint64_t(kilobytes) * 1024u;
}

unsigned ILogImp::GetMaxSizeKB() {
  std::lock_guard<std::mutex> guard(lock_);
  return unsigned(maxFileSize_ / 1024u);
}

void ILogImp::GetFileName(char16_t *buffer, unsigned size) {
  if (!buffer || size == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  // The name and its terminator must both fit. Name "ab" needs size 3, and with size 2 the buffer
  // gets the empty string.
  if (fileName_.size() + 1 > size) {
    buffer[0] = 0;
    return;
  }
  fileName_.copy(buffer, fileName_.size());
  buffer[fileName_.size()] = 0;
}

void ILogImp::Enable(const unsigned &mask) {
  std::lock_guard<std::mutex> guard(lock_);
  outputs_.fetch_or(kOutputAdditionalByController);
  // This replaces a mask set by SetInfoMask or the constructor. Disable then sets it to 0, not
  // back to the earlier value.
  infoMask_ = mask;
}

void ILogImp::Disable() {
  std::lock_guard<std::mutex> guard(lock_);
  outputs_.fetch_and(~kOutputAdditionalByController);
  infoMask_ = 0;
}

}  // namespace qor::util::file::log
