// rampart/ChainLog.cpp - the log file.
#include "rampart/ChainLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

#include "oslayer/file.h"
#include "oslayer/lasterror.h"
#include "oslayer/module.h"
#include "oslayer/net.h"
#include "rampart/Downloader.h"
#include "rampart/OsInfo.h"

namespace rampart {
namespace {

// Atomic so one thread can switch logging while others test it before they build a line; it starts
// off, so nothing is written until SetLoggingOn(true).
std::atomic<bool> gLoggingOn{false};

}  // namespace

bool LoggingOn() { return gLoggingOn.load(); }
void SetLoggingOn(bool on) { gLoggingOn.store(on); }

// The switch is tested here as well, so a caller that built its text anyway still writes nothing
// while logging is off.
void Log(TextView text) {
  if (LoggingOn()) ChainLog::Instance().WriteLine(text);
}

// Without a system text the code is printed as signed 32-bit decimal, so 0xFFFFFFFF comes out as
// "-1".
Text SystemErrorText(uint32_t code) {
  std::string text;
  if (oslayer::lasterror::text(code, text)) return widen(text);
  return fromInt(static_cast<int32_t>(code));
}

namespace {

// The reason phrases of the HTTP answers a server may end a download with.
const char16_t *HttpReasonPhrase(uint32_t status) {
  // Searched linearly; a status not listed yields null, and ErrorReason then writes only "HTTP "
  // and the number.
  static const struct {
    uint32_t status;
    const char16_t *phrase;
  } kPhrases[] = {
      {300, u"Multiple Choices"},
      {301, u"Moved Permanently"},
      {302, u"Found"},
      {303, u"See Other"},
      {304, u"Not Modified"},
      {305, u"Use Proxy"},
      {307, u"Temporary Redirect"},
      {308, u"Permanent Redirect"},
      {400, u"Bad Request"},
      {401, u"Unauthorized"},
      {402, u"Payment Required"},
      {403, u"Forbidden"},
      {404, u"Not Found"},
      {405, u"Method Not Allowed"},
      {406, u"Not Acceptable"},
      {407, u"Proxy Authentication Required"},
      {408, u"Request Timeout"},
      {409, u"Conflict"},
      {410, u"Gone"},
      {411, u"Length Required"},
      {412, u"Precondition Failed"},
      {413, u"Content Too Large"},
      {414, u"URI Too Long"},
      {415, u"Unsupported Media Type"},
      {416, u"Range Not Satisfiable"},
      {417, u"Expectation Failed"},
      {421, u"Misdirected Request"},
      {426, u"Upgrade Required"},
      {429, u"Too Many Requests"},
      {451, u"Unavailable For Legal Reasons"},
      {500, u"Internal Server Error"},
      {501, u"Not Implemented"},
      {502, u"Bad Gateway"},
      {503, u"Service Unavailable"},
      {504, u"Gateway Timeout"},
      {505, u"HTTP Version Not Supported"},
      {511, u"Network Authentication Required"},
  };
  for (const auto &p : kPhrases) {
    if (p.status == status) return p.phrase;
  }
  return nullptr;
}

}  // namespace

// The exact table is searched before the HTTP range, so a code listed here keeps its own words
// even if it also falls inside that range.
Text ErrorReason(uint32_t code) {
  namespace net = oslayer::net::Error;
  // The numbers without a system text that downloads and launches end with.
  static const struct {
    uint32_t code;
    const char16_t *reason;
  } kReasons[] = {
      {29, u"the file could not be written"},
      {112, u"the disk is full"},
      {183, u"a file of that name already exists"},
      {206, u"the file name or path is too long"},
      {267, u"the setup's folder is not a folder that can be entered"},
      {net::kTimeout, u"time-out: the server did not answer in time"},
      {net::kExtendedError, u"the server refused the request"},
      {net::kInternalError, u"internal error of the network layer"},
      {net::kInvalidUrl, u"the address is not valid"},
      {net::kUnrecognizedScheme, u"the address names no supported protocol (HTTP, HTTPS or FTP)"},
      {net::kNameNotResolved, u"the server's name could not be resolved"},
      {net::kIncorrectUserName, u"the server refused the user name"},
      {net::kIncorrectPassword, u"the server refused the password"},
      {net::kLoginFailure, u"the server refused the login"},
      {net::kOperationCancelled, u"the operation was cancelled"},
      {net::kCannotConnect, u"connection refused: no server answers at that address and port"},
      {net::kConnectionAborted, u"the connection was aborted"},
      {net::kConnectionReset, u"the connection was reset by the server"},
      {net::kCertDateInvalid, u"the server's certificate has expired or is not yet valid"},
      {net::kCertCnInvalid, u"the server's certificate is for another name"},
      {net::kClientAuthCertNeeded, u"the server asks for a client certificate"},
      {net::kInvalidCa, u"certificate not trusted: it is not issued by a known authority"},
      {net::kSecurityChannelError, u"the secure connection failed"},
      {net::kDisconnected, u"the connection was lost"},
      {net::kSecureFailure, u"the server's certificate could not be verified"},
      {DownloadCode::kEmptyTarget, u"no download file name follows from the address"},
      {DownloadCode::kCancelled, u"the download was cancelled"},
      {DownloadCode::kFtpShort, u"the FTP server sent less than the file's size"},
      {DownloadCode::kOffsetBeyondSize, u"the partly downloaded file is larger than the server's file"},
      {DownloadCode::kNeedsCredentials, u"the server asks for a user name and password (HTTP 401 or 407)"},
      {DownloadCode::kNotModified, u"HTTP 304 Not Modified"},
      {DownloadCode::kForbidden, u"HTTP 403 Forbidden"},
      {DownloadCode::kNotFound, u"HTTP 404 Not Found or 410 Gone: the server has no such file"},
      {DownloadCode::kSizeMismatch, u"the server's file is not of the expected size"},
  };
  for (const auto &r : kReasons) {
    if (r.code == code) return r.reason;
  }
  // A code from kHttpStatusBase+1 to kHttpStatusBase+999 carries an HTTP status added to the base:
  // base+404 gives "HTTP 404 Not Found", while base+418 gives just "HTTP 418" because the phrase
  // table has no 418; the base itself is outside the range.
  if (code > DownloadCode::kHttpStatusBase && code <= DownloadCode::kHttpStatusBase + 999) {
    const uint32_t status = code - DownloadCode::kHttpStatusBase;
    Text reason = u"HTTP " + fromInt(static_cast<int64_t>(status));
    if (const char16_t *phrase = HttpReasonPhrase(status)) reason += Text(u" ") + phrase;
    return reason;
  }
  // An empty reason tells LogError to write no "Reason:" line.
  return {};
}

// The system text is appended directly after line, so line must carry its own separator such as
// "... Error:"; the early return spares building both texts when logging is off.
void LogError(TextView line, uint32_t code) {
  if (!LoggingOn()) return;
  Log(Text(line) + SystemErrorText(code));
  const Text reason = ErrorReason(code);
  if (!reason.empty()) Log(u"Reason:" + reason);
}

ChainLog &ChainLog::Instance() {
  // A function-local static, built once on first use; C++11 makes that first construction
  // thread-safe.
  static ChainLog log;
  return log;
}

ChainLog::ChainLog() : banner_(u"\r\n<< Stavely (x86) Log >>\r\n") {}

// Once the file is open a new path is ignored; the lock keeps this from racing a WriteLine that is
// opening the file.
void ChainLog::SetPath(TextView path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) path_ = Text(path);
}

// Takes no lock itself: it is reached only through WriteLine, which holds lock_ for Open and for
// its own pieces.
void ChainLog::WriteRaw(TextView text) {
  if (fd_ < 0) return;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // Each UTF-16 unit goes out low byte first (UTF-16LE): u'A' (0x0041) becomes 0x41 0x00, so the
  // byte string is exactly twice the text's length.
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  size_t done = 0;
  // Loops because write may accept fewer bytes than asked; a failed or zero-length write drops the
  // rest of this piece and skips the fsync.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;  // write errors are ignored
    done += static_cast<size_t>(n);
  }
  ::fsync(fd_);
}

// Without a set path the log lies beside the program, its name cut at the last '.' and given
// ".log": "setup.exe" becomes "setup.log".
bool ChainLog::Open() {
  if (fd_ >= 0) return true;
  Text path = path_;
  if (path.empty()) {
    path = widen(oslayer::file::designPath(oslayer::module::programFileName()));
    size_t dot = path.rfind(u'.');
    if (dot != Text::npos) path.resize(dot);
    path += u".log";
  }
  std::string native;
  if (!oslayer::file::nativePath(narrow(path), native)) return false;
  bool created = false;
  // An existing file is opened first, so lines of earlier runs are kept; only if that fails is one
  // created with O_EXCL, and only a file created here gets the byte-order mark.
  int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return false;
  fd_ = fd;
  // A reopened file is positioned at its end so new lines append rather than overwrite.
  if (created) {
    WriteRaw(Text(1, u'\uFEFF'));
  } else {
    ::lseek(fd_, 0, SEEK_END);
  }
  // The banner and OS line are written on every successful open, so each run's lines in a shared
  // file start with them.
  WriteRaw(banner_);
  WriteRaw(OsVersionLine());
  return true;
}

void ChainLog::WriteLine(TextView text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Open()) return;  // the line is lost; the next one tries again
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below.
  localtime_r(&now, &local);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d @%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  WriteRaw(ascii(stamp));
  WriteRaw(u"-");
  WriteRaw(text);
  WriteRaw(u"\r\n");
}

// After Close, path_ and banner_ are empty, so a later WriteLine reopens the log at the
// program-named default path and writes no banner.
void ChainLog::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  path_.clear();
  banner_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace rampart
