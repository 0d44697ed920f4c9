// rampart/Downloader.cpp - one download on a worker thread of its own.
#include "rampart/Downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "oslayer/file.h"
#include "oslayer/lasterror.h"
#include "oslayer/net.h"
#include "oslayer/sync.h"
#include "rampart/FileDigest.h"

namespace rampart {

namespace net = oslayer::net;

namespace {

// Each read asks for at most this many bytes, and the read buffer has this size.
constexpr uint32_t kChunk = 51200;
// Reconnects in a row that bring no new byte before the download gives up.
constexpr int kMaxIdleReconnects = 7;

// Only these four errors let an HTTP download reconnect and resume; any other error ends the
// transfer.
bool IsTransient(uint32_t e) {
  return e == net::Error::kTimeout || e == net::Error::kConnectionAborted ||
         e == net::Error::kConnectionReset || e == net::Error::kDisconnected;
}

bool IsCertificateError(uint32_t e) {
  return e == net::Error::kCertDateInvalid || e == net::Error::kCertCnInvalid ||
         e == net::Error::kClientAuthCertNeeded || e == net::Error::kInvalidCa;
}

// Turns errno into the numeric codes that Report and the results carry. Any errno not listed
// becomes the write-fault code.
uint32_t Win32FromErrno(int e) {
  switch (e) {
    case ENOENT: return 3;  // a folder of the path is missing
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOSPC: return 112;
    case EEXIST: return 183;
    case ENAMETOOLONG: return 206;
    default: return 29;  // write fault
  }
}

// A file's size; 0 when it does not exist.
uint64_t FileSize(const std::string &path) {
  // Anything but a regular file counts as size 0, so no resume offset is taken from, say, a folder
  // with the part file's name.
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

// A failing fstat reads as 0.
uint64_t FdSize(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Creates the folders of a native file path.
uint32_t CreateFoldersOf(const std::string &file) {
  // Creates each prefix of the folder path in turn: "/a/b/c.part" makes "/a" and then "/a/b". A
  // path with no slash, or with only a leading one, needs nothing. EEXIST is tolerated, so the
  // final stat checks that the whole path really is a folder.
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return 0;
  std::string folder = file.substr(0, slash);
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      std::string part = folder.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return Win32FromErrno(errno);
    }
  }
  struct stat st{};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
  return 0;
}

// Keeps writing after partial writes and retries after EINTR. Any other error returns false with
// errno left in place for Win32FromErrno.
bool WriteAll(int fd, const char *data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// Credentials count as stored only when a user name is set; the password may be empty.
bool CredentialsProvider::GetStoredCredentials(Text &user, Text &password) {
  if (user_.empty()) return false;
  user = user_;
  password = password_;
  return true;
}

// One provider, created on first use, serves the whole process.
CredentialsProvider &ProcessCredentials() {
  static CredentialsProvider provider;
  return provider;
}

// Skips the scheme word before the first blank, splits the rest at commas, and returns the value
// of the first key named realm in any case, with one quote stripped from each end. `Basic
// realm="Files", charset="x"` gives "Files"; text with no blank gives an empty realm.
Text ParseRealm(TextView challenge) {
  size_t blank = challenge.find(u' ');
  if (blank == TextView::npos) return {};
  for (const Text &piece : split(challenge.substr(blank + 1), u",")) {
    size_t eq = piece.find(u'=');
    if (eq == Text::npos) continue;
    if (!equalsNoCase(trim(TextView(piece).substr(0, eq)), u"realm")) continue;
    Text value(TextView(piece).substr(eq + 1));
    if (!value.empty() && value.front() == u'"') value.erase(0, 1);
    if (!value.empty() && value.back() == u'"') value.pop_back();
    return value;
  }
  return {};
}

// Reads at most nine leading digits, so "350 Restarting" gives 350, and text that does not start
// with a digit gives 0.
uint32_t FtpReplyCode(std::string_view text) {
  uint32_t v = 0;
  size_t i = 0;
  for (; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return v;
}

Downloader::Downloader(IChainCallback *callback, CredentialsProvider *credentials)
    : callback_(callback), credentials_(credentials) {}

// Joining here means a started download runs to its end before the object goes away.
Downloader::~Downloader() {
  if (worker_.joinable()) worker_.join();
}

// Any earlier worker is joined before the flags are reset, so the result read later belongs to
// this run. With wait false the call returns 0 at once, and the outcome comes through IsRunning,
// GetExitCode or Wait.
uint32_t Downloader::Start(TextView url, TextView target, bool wait) {
  url_ = Text(url);
  target_ = Text(target);
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard<std::mutex> g(lock_);
    running_ = true;
    hasResult_ = false;
  }
  try {
    worker_ = std::thread([this] {
      uint32_t r = Run();
      std::lock_guard<std::mutex> g(lock_);
      result_ = r;
      hasResult_ = true;
      running_ = false;
    });
  } catch (const std::system_error &) {
    running_ = false;
    return 8;  // not enough memory for a thread
  }
  return wait ? Wait() : 0;
}

// The join comes before the read, so the result is the one the worker stored.
uint32_t Downloader::Wait() {
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> g(lock_);
  return result_;
}

bool Downloader::IsRunning() {
  std::lock_guard<std::mutex> g(lock_);
  return running_;
}

// Returns false until the worker has stored its result.
bool Downloader::GetExitCode(uint32_t *code) {
  std::lock_guard<std::mutex> g(lock_);
  if (!hasResult_) return false;
  *code = result_;
  return true;
}

bool Downloader::Cancelled() { return callback_ != nullptr && callback_->IsCancelled(); }

// Polls every 10 ms. A cancel ends the wait, so a paused download can still be cancelled.
void Downloader::WaitWhilePaused() {
  while (callback_ != nullptr && callback_->IsPaused() && !callback_->IsCancelled()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Returns the code unchanged, so callers can write `return Report(rc)`.
uint32_t Downloader::Report(uint32_t code, void *object) {
  if (callback_ != nullptr) callback_->ReportError(0, code, object);
  return code;
}

// Called from the network layer's status callback. Only request completions matter: their handle
// or count and their error are stored under the lock, and for stages that talk to a server the
// last response text is saved, which OpenFtp reads after REST. Waiters in Async are then woken.
void Downloader::OnStatus(uint32_t status, uintptr_t result, uint32_t error) {
  if (status != net::kRequestComplete) return;
  std::lock_guard<std::mutex> g(lock_);
  asyncError_ = error;
  asyncResult_ = result;
  if (stage_ == kConnect || stage_ == kFtpOpen || stage_ == kFtpFind || stage_ == kOpenRequest ||
      stage_ == kFtpCommand) {
    uint32_t code = 0;
    net::lastResponseInfo(&code, lastResponse_);
  }
  complete_ = true;
  completed_.notify_all();
}

// stage_ and complete_ are set before the call, so a completion the layer delivers during the call
// is not lost. Immediate success returns 0 without filling handle or count, which is why callers
// first check the member the call itself assigned. A pending call is waited for in 10 ms steps,
// with cancel checked and, for reads only, pause honoured.
template <class Call>
uint32_t Downloader::Async(Stage stage, Call call, uintptr_t *handle, uint32_t *count) {
  {
    std::lock_guard<std::mutex> g(lock_);
    stage_ = stage;
    complete_ = false;
  }
  if (call()) return 0;
  uint32_t e = oslayer::lasterror::get();
  if (e != net::Error::kIoPending) return e;
  bool pausable = stage == kRead || stage == kQueryAvailable;
  std::unique_lock<std::mutex> g(lock_);
  while (!complete_) {
    g.unlock();
    if (Cancelled()) {
      g.lock();
      if (stage == kConnect || stage == kFtpOpen) {
        // The new handle exists only once the call completes: wait for it
        // (the layer's own time-outs bound this) and close it, so nothing
        // of the layer outlives this download.
        completed_.wait(g, [this] { return complete_; });
        if (asyncResult_ > 1) {
          g.unlock();
          net::closeHandle(reinterpret_cast<net::Handle *>(asyncResult_));
          g.lock();
        }
      }
      return DownloadCode::kCancelled;
    }
    if (pausable) WaitWhilePaused();
    g.lock();
    completed_.wait_for(g, std::chrono::milliseconds(10), [this] { return complete_; });
  }
  // A zero result is a failure. Otherwise the result is handed back as the handle and the
  // completion's error field as the count, which reads use for the bytes they got.
  if (asyncResult_ == 0) return asyncError_ != 0 ? asyncError_ : net::Error::kInternalError;
  if (handle != nullptr) *handle = asyncResult_;
  if (count != nullptr) *count = asyncError_;
  return 0;
}

// Closes the request before the connection and clears both, so the call can be repeated: OpenUrl,
// Reconnect and Run's guard all make it.
void Downloader::CloseTransfer() {
  if (transfer_ != nullptr) net::closeHandle(transfer_);
  if (connection_ != nullptr) net::closeHandle(connection_);
  transfer_ = connection_ = nullptr;
}

// Stored credentials are used first. Otherwise the callback is asked with kNeedsCredentials and
// the provider, and the download goes on only on answer 1237 with credentials then stored. With a
// handle (HTTP), they become server or proxy options of that request. Without one (FTP), they go
// into user_ and password_ for the next connect.
bool Downloader::ObtainCredentials(TextView realm, bool proxy, net::Handle *handle) {
  if (credentials_ == nullptr) return false;
  Text user, password;
  if (!credentials_->GetStoredCredentials(user, password)) {
    credentials_->SetUrl(url_);
    credentials_->SetRealm(realm);
    int answer = callback_ != nullptr ? callback_->ReportError(0, DownloadCode::kNeedsCredentials, credentials_) : 0;
    if (answer != 1237 || !credentials_->GetStoredCredentials(user, password)) return false;
  }
  if (handle != nullptr) {
    net::setOption(handle, proxy ? net::kOptionProxyUserName : net::kOptionUserName, narrow(user));
    net::setOption(handle, proxy ? net::kOptionProxyPassword : net::kOptionPassword, narrow(password));
  } else {
    user_ = narrow(user);
    password_ = narrow(password);
  }
  credentials_->Applied();
  return true;
}

// Only cannot-connect and name-not-resolved are retried, up to retries_ more times. Each wait is
// 100 scaled steps of 100 ms, with pause and cancel checked at every step.
uint32_t Downloader::OpenWithRetries(uint32_t &offset, uint32_t &total) {
  int32_t retries = retries_;
  for (;;) {
    if (credentials_ != nullptr) credentials_->Reset();
    uint32_t rc = OpenUrl(offset, total);
    if ((rc != net::Error::kCannotConnect && rc != net::Error::kNameNotResolved) || retries <= 0) return rc;
    for (int step = 0; step < 100; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(oslayer::sync::scaledMs(100)));
      WaitWhilePaused();
      if (Cancelled()) return DownloadCode::kCancelled;
    }
    --retries;
  }
}

// The address is parsed again on every open, so a reconnect starts from the configured address.
// For FTP the object leaves out the extra part. Gopher, which Run accepts, ends here with kGopher.
uint32_t Downloader::OpenUrl(uint32_t &offset, uint32_t &total) {
  CloseTransfer();
  net::UrlParts parts;
  if (!net::crackUrl(narrow(url_), parts)) return oslayer::lasterror::get();
  host_ = parts.host;
  port_ = parts.port;
  user_ = parts.user;
  password_ = parts.password;
  object_ = parts.path + parts.extra;
  switch (parts.scheme) {
    case net::kSchemeFtp: object_ = parts.path; return OpenFtp(offset, total);
    case net::kSchemeHttp: return OpenHttp(false, offset, total);
    case net::kSchemeHttps: return OpenHttp(true, offset, total);
    default: return DownloadCode::kGopher;
  }
}

// The request handle comes either from the immediate call or, when the call was pending, from its
// completion.
uint32_t Downloader::OpenHttp(bool secure, uint32_t &offset, uint32_t &total) {
  connection_ = net::connect(session_, host_, port_, user_, password_, net::Service::kHttp, 0, this);
  if (connection_ == nullptr) return oslayer::lasterror::get();
  if (connectTimeoutMs_ != 0) net::setOption(connection_, net::kOptionConnectTimeout, connectTimeoutMs_);
  uintptr_t h = 0;
  uint32_t rc = Async(kOpenRequest, [&] {
    transfer_ = net::openRequest(connection_, "GET", object_, "HTTP/1.0",
                                 secure ? net::kFlagSecure : 0u, this);
    return transfer_ != nullptr;
  }, &h, nullptr);
  if (rc != 0) return rc;
  if (transfer_ == nullptr) transfer_ = reinterpret_cast<net::Handle *>(h);

  bool askedAgainWithoutRange = false;
  for (;;) {
    std::string headers;
    // With offset 1000 the headers begin "Range: bytes=1000-", followed by any extra headers.
    if (offset != 0) {
      char range[48];
      std::snprintf(range, sizeof range, "Range: bytes=%u-\r\n", offset);
      headers = range;
    }
    headers += narrow(extraHeaders_);
    if (credentials_ != nullptr) credentials_->Reset();
    rc = Async(kSend, [&] { return net::sendRequest(transfer_, headers); }, nullptr, nullptr);
    if (rc != 0) {
      // A certificate problem is never waved through: the caller hears of it
      // with the request, and the download ends with it.
      if (IsCertificateError(rc)) Report(rc, transfer_);
      return rc;
    }
    uint32_t status = 0, length = 0;
    if (!net::queryNumber(transfer_, net::kQueryStatusCode, &status)) return oslayer::lasterror::get();
    if (!net::queryNumber(transfer_, net::kQueryContentLength, &length)) length = 0;
    switch (status) {
      // A 200 answer carries the whole file, so offset drops to 0 and Run truncates the part file.
      // An offset at or past a known length is refused with kOffsetBeyondSize.
      case 200:
        total = length;
        if (length != 0 && offset >= length) return DownloadCode::kOffsetBeyondSize;
        offset = 0;
        return 0;
      case 206:
        // Without a length the rest still follows the offset; only the total is unknown.
        total = length != 0 ? offset + length : 0;
        return 0;
      case 304: return DownloadCode::kNotModified;
      // Authentication starts the transfer from zero. The matching challenge header supplies the
      // realm, and the same request is sent again once credentials are set.
      case 401:
      case 407: {
        offset = 0;
        total = 0;
        std::string challenge;
        net::queryHeader(transfer_, status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", challenge);
        if (!ObtainCredentials(ParseRealm(widen(challenge)), status == 407, transfer_)) {
          return DownloadCode::kNeedsCredentials;
        }
        continue;
      }
      case 403: return DownloadCode::kForbidden;
      case 404:
      case 410: return DownloadCode::kNotFound;
      case 416:
        // The part file is not below the server's size: it cannot be
        // resumed, so it goes and the whole file is asked for once more.
        if (offset != 0 && !askedAgainWithoutRange) {
          askedAgainWithoutRange = true;
          unlink(partPath_.c_str());
          offset = 0;
          continue;
        }
        return DownloadCode::kHttpStatusBase + status;
      default: return DownloadCode::kHttpStatusBase + status;
    }
  }
}

// Connects passively. After a login failure, credentials are obtained once and the connect is
// tried once more.
uint32_t Downloader::OpenFtp(uint32_t &offset, uint32_t &total) {
  uintptr_t h = 0;
  uint32_t rc = Async(kConnect, [&] {
    connection_ = net::connect(session_, host_, port_, user_, password_, net::Service::kFtp,
                               net::kFlagPassive, this);
    return connection_ != nullptr;
  }, &h, nullptr);
  if (rc == net::Error::kIncorrectUserName || rc == net::Error::kIncorrectPassword ||
      rc == net::Error::kLoginFailure) {
    if (!ObtainCredentials(u"FTP Server", false, nullptr)) return rc;
    rc = Async(kConnect, [&] {
      connection_ = net::connect(session_, host_, port_, user_, password_, net::Service::kFtp,
                                 net::kFlagPassive, this);
      return connection_ != nullptr;
    }, &h, nullptr);
  }
  if (rc != 0) return rc;
  if (connection_ == nullptr) connection_ = reinterpret_cast<net::Handle *>(h);

  // REST is sent only when resuming. Any reply other than 350 sets offset to 0, so the file is
  // fetched whole.
  if (resume_ && offset != 0) {
    std::string command = "REST " + std::to_string(offset);
    rc = Async(kFtpCommand, [&] { return net::ftpCommand(connection_, command, this); }, nullptr, nullptr);
    if (rc != 0) {
      CloseTransfer();
      return rc;
    }
    std::string text;
    {
      std::lock_guard<std::mutex> g(lock_);
      text = lastResponse_;
    }
    if (FtpReplyCode(text) != 350) offset = 0;
  }
  rc = Async(kFtpOpen, [&] {
    transfer_ = net::ftpOpenFile(connection_, object_, this);
    return transfer_ != nullptr;
  }, &h, nullptr);
  if (rc != 0) {
    transfer_ = nullptr;
    CloseTransfer();
    return rc;
  }
  if (transfer_ == nullptr) transfer_ = reinterpret_cast<net::Handle *>(h);
  uint32_t size = net::ftpGetFileSize(transfer_, nullptr);
  // An all-ones size with a last error set is taken as unknown (0). Run then accepts whatever data
  // arrives as the end.
  if (size == 0xFFFFFFFFu && oslayer::lasterror::get() != 0) size = 0;
  total = size;
  if (size > 0 && offset >= size) return DownloadCode::kOffsetBeyondSize;
  return 0;
}

// The part file is flushed and its current length becomes the resume offset. If the server answers
// from another offset, say a 200 that reset 4000 to 0, the timeout code is returned and Run ends
// the download.
uint32_t Downloader::Reconnect(int fd, uint32_t &total) {
  CloseTransfer();
  fsync(fd);
  uint64_t held = FdSize(fd);
  uint32_t offset = resume_ ? static_cast<uint32_t>(held) : 0;
  uint32_t rc = OpenWithRetries(offset, total);
  if (rc != 0) return rc;
  if (held > 0 && offset != static_cast<uint32_t>(held)) return net::Error::kTimeout;  // the server started over
  return 0;
}

// Runs on the worker thread. The closer guard closes the handles and the session on every return.
// The download goes to target plus ".part" and replaces the target by rename only after every byte
// has arrived.
uint32_t Downloader::Run() {
  session_ = net::open("Stavely", proxy_.empty() ? net::Access::kPreconfig : net::Access::kProxy,
                       narrow(proxy_));
  if (session_ == nullptr) return oslayer::lasterror::get();
  net::setStatusCallback(session_, [this](void *, uint32_t status, uintptr_t result, uint32_t error) {
    OnStatus(status, result, error);
  });
  struct SessionCloser {
    Downloader *d;
    ~SessionCloser() {
      d->CloseTransfer();
      net::closeHandle(d->session_);
      d->session_ = nullptr;
    }
  } closer{this};

  net::UrlParts parts;
  if (!net::crackUrl(narrow(url_), parts)) return Report(oslayer::lasterror::get());
  scheme_ = parts.scheme;
  if (scheme_ != net::kSchemeFtp && scheme_ != net::kSchemeGopher && scheme_ != net::kSchemeHttp &&
      scheme_ != net::kSchemeHttps) {
    return Report(DownloadCode::kUnsupportedScheme);
  }
  if (target_.empty()) return Report(DownloadCode::kEmptyTarget);
  std::string target;
  if (!oslayer::file::nativePath(narrow(target_), target)) return Report(3);
  partPath_ = target + ".part";
  bool http = scheme_ == net::kSchemeHttp || scheme_ == net::kSchemeHttps;

  // When resuming, the existing part file's size, cut to 32 bits, is the offset to ask for.
  uint32_t offset = resume_ ? static_cast<uint32_t>(FileSize(partPath_)) : 0;
  uint32_t total = 0;
  uint32_t rc = OpenWithRetries(offset, total);
  if (Cancelled()) return DownloadCode::kCancelled;
  // Not-modified comes back without being reported; every other failure goes to the callback.
  if (rc != 0) return rc == DownloadCode::kNotModified ? rc : Report(rc);
  // The size check applies only when both the expected size and the server's total are known.
  if (expectedSize_ != 0 && total != 0 && total != expectedSize_) return Report(DownloadCode::kSizeMismatch);
  if (callback_ != nullptr) callback_->Begin(1, total, target_.c_str());

  rc = CreateFoldersOf(partPath_);
  if (rc != 0) return Report(rc);
  // A resume opens the existing part file without truncation; offset 0, including after a 200
  // answer to a range, starts it afresh.
  int fd = open(partPath_.c_str(), offset > 0 ? O_RDWR : (O_RDWR | O_CREAT | O_TRUNC), 0644);
  if (fd < 0) {
    if (Cancelled()) return DownloadCode::kCancelled;
    return Report(Win32FromErrno(errno));
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } fdCloser{fd};
  if (offset > 0) {
    // Positions at the end, so new bytes are appended after the kept part.
    lseek(fd, 0, SEEK_END);
    if (callback_ != nullptr) callback_->Step(offset);
  } else if (callback_ != nullptr) {
    callback_->Step(0);
  }
  md5_.clear();
  // Everything the file holds goes through the hash: the kept part of a
  // resumed download now, the rest as it is written.
  uint64_t held = FdSize(fd);
  GrowingFileMd5 hash;
  const bool hashing = digest_ && hash.Start(fd);
  if (hashing) hash.Grown(held);

  std::vector<char> buffer(kChunk);
  int idleReconnects = 0;
  // Each pass asks how much data is available and then reads at most the smaller of that and
  // kChunk.
  for (;;) {
    if (Cancelled()) return DownloadCode::kCancelled;  // the part file stays for a later resume
    uint32_t available = 0;
    rc = Async(kQueryAvailable, [&] { return net::queryDataAvailable(transfer_, &available); },
               nullptr, &available);
    uint32_t got = 0;
    if (rc == 0 && available > 0) {
      uint32_t want = available < kChunk ? available : kChunk;
      rc = Async(kRead, [&] { return net::readFile(transfer_, buffer.data(), want, &got); }, nullptr, &got);
    }
    if (rc == DownloadCode::kCancelled) return rc;
    // FTP errors and non-transient errors end the download. HTTP transient errors reconnect, at
    // most kMaxIdleReconnects times in a row without a new byte.
    if (rc != 0) {
      if (!http || !IsTransient(rc)) return Report(rc);
      if (++idleReconnects > kMaxIdleReconnects) return Report(rc);
      uint32_t again = Reconnect(fd, total);
      if (again == DownloadCode::kCancelled) return again;
      if (again != 0) return Report(again);
      continue;
    }
    // Any bytes written reset the count of idle reconnects.
    if (got > 0) {
      if (!WriteAll(fd, buffer.data(), got)) return Report(Win32FromErrno(errno));
      held += got;
      if (hashing) hash.Grown(held);
      idleReconnects = 0;
      if (callback_ != nullptr) callback_->Step(got);
      WaitWhilePaused();
      continue;
    }
    // The end of the data.
    if (total == 0 || FdSize(fd) >= total) break;
    // A short FTP transfer is not resumed. A short HTTP one reconnects and asks with a Range for
    // the rest.
    if (!http) return Report(DownloadCode::kFtpShort);
    if (++idleReconnects > kMaxIdleReconnects) return Report(net::Error::kConnectionAborted);
    uint32_t again = Reconnect(fd, total);
    if (again == DownloadCode::kCancelled) return again;
    if (again != 0) return Report(again);
  }

  CloseTransfer();
  std::string md5;
  // No digest is no failure: the check reads the file instead.
  if (hashing && hash.Finish(FdSize(fd), md5)) md5_ = md5;
  // The descriptor is closed before the rename and marked -1, so the guard does not close it a
  // second time.
  close(fdCloser.fd);
  fdCloser.fd = -1;
  // Any file already at the target is removed first, so the finished part file takes its place.
  unlink(target.c_str());
  if (rename(partPath_.c_str(), target.c_str()) != 0) return Report(Win32FromErrno(errno));
  if (callback_ != nullptr) callback_->Finish(1, 0);
  return 0;
}

}  // namespace rampart
