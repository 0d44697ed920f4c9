// rampart/Downloader.h - one file from an HTTP, HTTPS or FTP address.
//
// The transfer runs on a worker thread of its own and writes "<target>.part",
// which it resumes when it exists (a Range request, or the FTP "REST"
// command), and renames to the target only once the file is complete. The
// result is 0, a Win32 or network error number, or one of the codes below.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "rampart/ChainCallback.h"
#include "rampart/Text.h"

namespace oslayer::net {
struct Handle;
}

namespace rampart {

namespace DownloadCode {
constexpr uint32_t kUnsupportedScheme = 2;
constexpr uint32_t kGopher = 12006;
constexpr uint32_t kEmptyTarget = 0xE0000005;
constexpr uint32_t kCancelled = 0xE0000008;
constexpr uint32_t kFtpShort = 0xE000000F;
constexpr uint32_t kOffsetBeyondSize = 0xE0000010;
constexpr uint32_t kNeedsCredentials = 0xE0000012;
constexpr uint32_t kNotModified = 0xE0000013;
constexpr uint32_t kForbidden = 0xE0000016;
constexpr uint32_t kNotFound = 0xE0000018;
constexpr uint32_t kSizeMismatch = 0xE0000023;
// Any other HTTP status than 200 and 206 (and those above): this base plus
// the status, so "0xE00101F4" is a 500 answer.
constexpr uint32_t kHttpStatusBase = 0xE0010000;
}  // namespace DownloadCode

// The user name and password for servers that ask for them. One process-wide
// instance; nothing in this program stores credentials, so it never has any.
class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual void Reset() {}
  virtual bool GetStoredCredentials(Text &user, Text &password);
  virtual void Applied() {}
  virtual void SetRealm(TextView realm) { realm_ = Text(realm); }
  virtual void SetUrl(TextView url) { url_ = Text(url); }
  // The credentials dialog; there is no window system here.
  virtual bool Prompt() { return false; }

  const Text &Realm() const { return realm_; }

 private:
  Text user_, password_, realm_, url_;
};

CredentialsProvider &ProcessCredentials();

// The "realm" parameter of a WWW-Authenticate or Proxy-Authenticate value.
Text ParseRealm(TextView challenge);
// The number an FTP answer text starts with; 0 when it starts with none.
uint32_t FtpReplyCode(std::string_view text);

class Downloader {
 public:
  Downloader(IChainCallback *callback, CredentialsProvider *credentials);
  ~Downloader();
  Downloader(const Downloader &) = delete;
  Downloader &operator=(const Downloader &) = delete;

  void SetProxy(TextView proxy) { proxy_ = Text(proxy); }
  Text GetProxy() const { return proxy_; }
  void SetRetryCount(int32_t n) {
    if (n >= 0) retries_ = n;
  }
  void SetConnectTimeout(uint32_t ms) {
    if (ms != 0) connectTimeoutMs_ = ms;
  }
  void SetExtraHeaders(TextView headers) { extraHeaders_ = Text(headers); }
  // Kept as a setting; certificate checks are never relaxed by it.
  void SetIgnoreCertificateErrors(bool on) { ignoreCertificateErrors_ = on; }
  void SetResume(bool on) { resume_ = on; }
  void SetExpectedSize(uint32_t n) { expectedSize_ = n; }
  void SetCallback(IChainCallback *callback) { callback_ = callback; }
  // Hashes the file while it arrives (a kept part first).
  void SetDigest(bool on) { digest_ = on; }
  // After a successful download with SetDigest: the MD5 of the whole file as
  // 32 lower-case hexadecimal digits; false when it could not be taken.
  bool Digest(std::string &md5) const {
    md5 = md5_;
    return !md5_.empty();
  }

  // Starts the worker; with wait, answers its result.
  uint32_t Start(TextView url, TextView target, bool wait);
  uint32_t Wait();
  bool IsRunning();
  bool GetExitCode(uint32_t *code);

 private:
  enum Stage { kConnect = 0, kFtpOpen = 2, kRead = 3, kFtpCommand = 4, kFtpFind = 5,
               kOpenRequest = 6, kSend = 7, kQueryAvailable = 8 };

  uint32_t Run();
  uint32_t OpenWithRetries(uint32_t &offset, uint32_t &total);
  uint32_t OpenUrl(uint32_t &offset, uint32_t &total);
  uint32_t OpenHttp(bool secure, uint32_t &offset, uint32_t &total);
  uint32_t OpenFtp(uint32_t &offset, uint32_t &total);
  uint32_t Reconnect(int fd, uint32_t &total);
  bool ObtainCredentials(TextView realm, bool proxy, oslayer::net::Handle *handle);
  void CloseTransfer();

  void OnStatus(uint32_t status, uintptr_t result, uint32_t error);
  // Runs one call of the network layer and waits for it when it pends: 0,
  // or the error; *handle / *count receive what the completion carries.
  template <class Call>
  uint32_t Async(Stage stage, Call call, uintptr_t *handle, uint32_t *count);
  bool Cancelled();
  void WaitWhilePaused();
  uint32_t Report(uint32_t code, void *object = nullptr);

  IChainCallback *callback_;
  CredentialsProvider *credentials_;
  oslayer::net::Handle *session_ = nullptr;
  oslayer::net::Handle *connection_ = nullptr;
  oslayer::net::Handle *transfer_ = nullptr;
  Text url_, target_;
  std::string partPath_;  // native
  int32_t scheme_ = 0;
  std::string host_, user_, password_, object_;
  uint16_t port_ = 0;

  std::mutex lock_;
  std::condition_variable completed_;
  bool complete_ = false;
  uint32_t asyncError_ = 0;
  uintptr_t asyncResult_ = 0;
  Stage stage_ = kConnect;
  std::string lastResponse_;

  Text proxy_, extraHeaders_;
  int32_t retries_ = 6;
  uint32_t connectTimeoutMs_ = 0;
  bool ignoreCertificateErrors_ = false;
  bool resume_ = true;
  uint32_t expectedSize_ = 0;
  bool digest_ = false;
  std::string md5_;

  std::thread worker_;
  bool running_ = false;
  bool hasResult_ = false;
  uint32_t result_ = 0;
};

}  // namespace rampart
