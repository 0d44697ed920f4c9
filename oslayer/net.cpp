// oslayer/net.cpp - HTTP, HTTPS and FTP transfers over libcurl.
//
// Every transfer is one curl_easy_perform on a thread of its own. The curl
// callbacks turn what arrives into the layer's events: the end of the final
// header block completes a send, the FTP "150" answer to RETR completes an
// open, body bytes land in a bounded buffer (the curl thread waits while it
// is full, so a paused reader holds the server back) and complete a pending
// query or read. An FTP connection keeps one curl handle, so the login, the
// commands and the file transfer share its control connection.
#include "oslayer/net.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "oslayer/lasterror.h"

namespace oslayer::net {
namespace {

constexpr size_t kBufferCap = 4u << 20;  // body bytes held for the reader
constexpr long kDefaultConnectTimeoutMs = 60000;
constexpr long kStallSeconds = 60;  // no byte for this long: time-out
constexpr uint32_t kRedirectFailed = 12156;
constexpr uint32_t kInvalidServerResponse = 12152;

// ASCII-only lowering: bytes outside 'A'–'Z' pass through unchanged, so the result does not depend
// on the locale. Host keys, header names and scheme names all go through it, which makes those
// comparisons ignore case.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Strips spaces and tabs from the front, and spaces, tabs, CR and LF from the back. A received
// line such as "Name: v\r\n" therefore loses its line ending, while a leading CR or LF is kept.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Records the error in the calling thread's last-error slot and returns false, so callers can
// write "return fail(...)". Started operations also come through here with kIoPending, so a false
// return only means failure when the last error is something else.
bool fail(uint32_t error) {
  lasterror::set(error);
  return false;
}

// ---- test settings -------------------------------------------------------

struct Settings {
  // Guards hosts, caFile and envRead; every function reading or writing them takes this lock
  // first.
  std::mutex lock;
  std::map<std::string, std::string> hosts;  // lower-case name -> address ("" = unresolvable)
  std::string caFile;
  // Makes the environment be parsed at most once. clearHostOverrides sets it without parsing, so
  // entries from the environment cannot come back after a clear.
  bool envRead = false;
};

Settings &settings() {
  static Settings s;
  return s;
}

void readEnvironmentLocked(Settings &s) {
  if (s.envRead) return;
  s.envRead = true;
#ifdef SUITE_TEST_SEAMS
  if (const char *p = std::getenv("OSLAYER_NET_HOSTS")) {
    std::string_view rest(p);
    while (!rest.empty()) {
      size_t end = rest.find(';');
      std::string_view item = rest.substr(0, end);
      // An item with no ';' after it is the last one and consumes the rest of the text.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      size_t eq = item.find('=');
      // Items with no '=' or an empty name are skipped instead of failing the whole variable.
      if (eq == std::string_view::npos || eq == 0) continue;
      s.hosts[lower(item.substr(0, eq))] = std::string(item.substr(eq + 1));
    }
  }
  // An unset or empty variable leaves caFile empty, which sendRequest treats as no extra CA file.
  if (const char *p = std::getenv("OSLAYER_NET_CA_FILE"); p != nullptr && *p != '\0') s.caFile = p;
#endif
}

// -1: no override; 0: unresolvable; 1: *address set.
int hostOverride(const std::string &host, std::string *address) {
  Settings &s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  readEnvironmentLocked(s);
  // The name is lowered before lookup, so overrides match whatever case the caller's host uses.
  auto it = s.hosts.find(lower(host));
  if (it == s.hosts.end()) return -1;
  // An empty address is stored on purpose and means the name must fail to resolve.
  if (it->second.empty()) return 0;
  *address = it->second;
  return 1;
}

// Returns a copy taken under the lock, so the caller's string stays valid if setExtraCaFile
// replaces the path meanwhile.
std::string extraCaFile() {
  Settings &s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  readEnvironmentLocked(s);
  return s.caFile;
}

void curlGlobalInit() {
  static std::once_flag once;
  // curl_global_init must run once before any easy handle is used; call_once keeps concurrent
  // open() calls from racing on it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Thread-local: lastResponseInfo reports what was stored on the calling thread. These values are
// written on curl worker threads just before a status callback runs there, so the answer is
// visible from inside that callback.
thread_local uint32_t tLastResponseCode = 0;
thread_local std::string tLastResponseText;

}  // namespace

// ---- handles -------------------------------------------------------------

struct Session;
struct Connection;
struct Transfer;

// One handle type serves all four kinds. kind decides which pointers are set: session always;
// connection for connection, request and FTP-file handles; transfer only for the last two. Entry
// points check kind before touching them.
struct Handle {
  enum class Kind { kSession, kConnection, kRequest, kFtpFile } kind;
  // Given back unchanged as the first argument of every status callback for this handle.
  void *context = nullptr;
  Session *session = nullptr;
  Connection *connection = nullptr;
  Transfer *transfer = nullptr;
};

struct Session {
  std::string agent;
  Access access = Access::kPreconfig;
  std::string proxy;
  std::mutex lock;
  StatusCallback callback;

  // Copies the callback under the lock and calls it after releasing it. A callback may therefore
  // call setStatusCallback without deadlocking, and a concurrent replacement does not race with
  // the call in progress.
  void notify(void *context, uint32_t status, uintptr_t result, uint32_t error) {
    StatusCallback cb;
    {
      std::lock_guard<std::mutex> g(lock);
      cb = callback;
    }
    if (cb) cb(context, status, result, error);
  }
};

namespace {

// What the FTP control connection said, seen through curl's debug output.
struct FtpTrace {
  // Set from curl's outgoing header data, which is the command line sent on the control
  // connection.
  std::string lastCommand;  // upper-case verb of the last command sent
  std::string lastCommandLine;
  std::string reply;        // lines of the answer being read
  // Code of the first line of the answer being read. A multi-line answer ends only at a line with
  // this same code followed by a space.
  uint32_t replyCode = 0;
  bool inReply = false;
  // completed answers
  uint32_t code = 0;
  // The whole completed answer, each line ending in "\r\n".
  std::string text;
  // The command that was last sent when this answer completed, taken as the command it answers.
  std::string answeredCommand;
  std::string answeredCommandLine;
  std::string loginFailedAt;  // "USER" or "PASS" when a login answer was 530
};

// Applies the options every transfer of a session shares.
void commonOptions(CURL *easy, Session *session, long connectTimeoutMs, char *errorBuffer) {
  // NOSIGNAL keeps curl from using signals for its timeouts, which matters because every perform
  // runs on a thread of its own.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // errorBuffer must outlive the perform, so it is a member of the owning Connection or Transfer
  // rather than a local.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  // A stored timeout of 0 or less falls back to 60000 ms.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   connectTimeoutMs > 0 ? connectTimeoutMs : kDefaultConnectTimeoutMs);
  // With a limit of 1 byte per second over kStallSeconds, a transfer that moves almost nothing for
  // a minute ends with CURLE_OPERATION_TIMEDOUT.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // kDirect sets an empty proxy, which stops curl using any proxy, even one from the environment.
  // kPreconfig leaves the option unset, so curl's own defaults apply.
  if (session->access == Access::kDirect) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (session->access == Access::kProxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, session->proxy.c_str());
  }
}

}  // namespace

// For HTTP this only carries the host, port and credentials; each request has its own curl handle.
// For FTP, easy is shared by control operations and the open file, and busy plus openFile keep
// them to one at a time.
struct Connection {
  Session *session = nullptr;
  Handle *handle = nullptr;
  std::string host;
  uint16_t port = 0;
  std::string user, password;
  Service service = Service::kHttp;
  uint32_t flags = 0;
  long connectTimeoutMs = 0;

  // FTP: one curl handle for the control connection, one operation at a time.
  CURL *easy = nullptr;
  std::thread worker;
  std::mutex lock;
  bool busy = false;
  // Set when a "REST n" command was answered with 350. The next ftpOpenFile consumes it as the
  // resume offset and zeroes it.
  uint64_t restOffset = 0;
  // The list handed to CURLOPT_RESOLVE; it must stay allocated while the handle may use it.
  curl_slist *resolve = nullptr;
  curl_slist *quote = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  FtpTrace trace;
  // Non-null while an FTP file transfer owns the control handle; it blocks commands and further
  // opens until closeHandle clears it.
  Transfer *openFile = nullptr;

  std::string baseUrl() const {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(service == Service::kFtp ? "ftp://" : "http://") + h + ":" +
           std::to_string(port);
  }
};

namespace {

// Turns a curl result into this layer's error codes. trace is passed only for FTP control
// operations, where it tells a refused user name from a refused password. A code that is not
// listed maps to kInternalError, and only CURLE_OK maps to 0.
uint32_t mapCurlError(CURLcode code, CURL *easy, const char *errorBuffer, bool ftp,
                      const FtpTrace *trace) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Error::kNameNotResolved;
    case CURLE_COULDNT_CONNECT: return Error::kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return Error::kTimeout;
    case CURLE_RECV_ERROR:
      // curl reports several receive failures under one code, so its error text decides between a
      // reset and an aborted connection.
      return std::strstr(errorBuffer, "reset") != nullptr ? Error::kConnectionReset
                                                          : Error::kConnectionAborted;
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return Error::kConnectionAborted;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = 0;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      // curl checks the host name itself after the chain; 62 and 64 are
      // OpenSSL's own name and address mismatches
      if (verify == 62 || verify == 64 || std::strstr(errorBuffer, "host name") != nullptr ||
          std::strstr(errorBuffer, "subject name") != nullptr) {
        return Error::kCertCnInvalid;
      }
      if (verify == 9 || verify == 10) return Error::kCertDateInvalid;  // not yet / no longer valid
      return Error::kInvalidCa;
    }
    case CURLE_SSL_CONNECT_ERROR: return Error::kSecurityChannelError;
    case CURLE_SSL_CERTPROBLEM: return Error::kClientAuthCertNeeded;
    case CURLE_LOGIN_DENIED:
      if (trace != nullptr && trace->loginFailedAt == "USER") return Error::kIncorrectUserName;
      if (trace != nullptr && trace->loginFailedAt == "PASS") return Error::kIncorrectPassword;
      return Error::kLoginFailure;
    // The error for too many redirects and the one below for an unsupported protocol or odd reply
    // on HTTP have no named constant in Error.
    case CURLE_TOO_MANY_REDIRECTS: return kRedirectFailed;
    case CURLE_URL_MALFORMAT: return Error::kInvalidUrl;
    case CURLE_OUT_OF_MEMORY: return Error::kNotEnoughMemory;
    case CURLE_UNSUPPORTED_PROTOCOL:
    // On FTP these count as extended errors, whose detail the caller reads from the server's
    // answer through lastResponseInfo.
    case CURLE_WEIRD_SERVER_REPLY: return ftp ? Error::kExtendedError : kInvalidServerResponse;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
      return Error::kExtendedError;
    default: return Error::kInternalError;
  }
}

// The curl handle's resolve list for an overridden name; false when the name
// must not resolve.
bool applyHostOverride(CURL *easy, const std::string &host, uint16_t port, curl_slist **list) {
  std::string address;
  int o = hostOverride(host, &address);
  if (o == 0) return false;
  if (o == 1) {
    curl_slist_free_all(*list);
    *list = curl_slist_append(nullptr, (host + ":" + std::to_string(port) + ":" + address).c_str());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, *list);
  }
  return true;
}

// Outgoing data such as "RETR /a.bin\r\n" becomes lastCommand "RETR" and lastCommandLine "RETR
// /a.bin". Incoming data may hold several lines and is split at '\n'. For "211-Features", " EPSV",
// "211 End", the first line opens the answer, the middle line is appended, and "211 End" completes
// it.
void feedFtpTrace(FtpTrace &t, curl_infotype type, std::string_view data) {
  if (type == CURLINFO_HEADER_OUT) {
    std::string_view line = trim(data);
    size_t sp = line.find(' ');
    std::string verb(line.substr(0, sp));
    for (char &c : verb) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    t.lastCommand = verb;
    t.lastCommandLine = std::string(line);
    return;
  }
  if (type != CURLINFO_HEADER_IN) return;
  while (!data.empty()) {
    size_t nl = data.find('\n');
    std::string_view line = data.substr(0, nl == std::string_view::npos ? data.size() : nl + 1);
    data.remove_prefix(line.size());
    std::string_view bare = trim(line);
    uint32_t code = 0;
    bool continued = false;
    bool parsed = parseFtpReplyLine(bare, &code, &continued);
    if (!t.inReply) {
      // Outside an answer, lines that do not start with a reply code are dropped.
      if (!parsed) continue;
      t.inReply = true;
      t.replyCode = code;
      t.reply.clear();
    }
    t.reply.append(bare).append("\r\n");
    if (parsed && code == t.replyCode && !continued) {
      t.inReply = false;
      t.code = code;
      t.text = t.reply;
      t.answeredCommand = t.lastCommand;
      t.answeredCommandLine = t.lastCommandLine;
      // Remembers which login step the server refused, for mapCurlError's CURLE_LOGIN_DENIED case.
      if (code == 530 && (t.lastCommand == "USER" || t.lastCommand == "PASS")) {
        t.loginFailedAt = t.lastCommand;
      }
    }
  }
}

}  // namespace

// One HTTP request or one open FTP file.
struct Transfer {
  Handle *handle = nullptr;
  Session *session = nullptr;
  Connection *connection = nullptr;
  bool ftp = false;
  CURL *easy = nullptr;  // owned for HTTP, the connection's for FTP
  std::string verb, object, version;
  uint32_t flags = 0;
  uint32_t securityFlags = 0;
  std::string user, password, proxyUser, proxyPassword;
  curl_slist *headerList = nullptr;
  curl_slist *resolve = nullptr;
  curl_slist *prequote = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  std::thread worker;
  std::mutex lock;
  std::condition_variable changed;
  // Set by stop(). It makes the header and write callbacks return 0 and the progress callback
  // return 1, each of which ends the perform, and it makes run() report kOperationCancelled.
  bool aborting = false;
  bool opened = false;    // final headers / transfer started
  bool finished = false;  // perform returned
  CURLcode result = CURLE_OK;
  uint32_t error = 0;  // mapped result
  // At most one asynchronous call is outstanding per transfer; readOrQuery refuses a second one
  // while this is not kNone.
  enum class Pending { kNone, kOpen, kQuery, kRead } pending = Pending::kNone;
  // The caller's buffer for a pending read. The curl thread copies into it later in serveLocked,
  // so it must stay valid until the completion arrives.
  char *readTarget = nullptr;
  uint32_t readSize = 0;
  // The unread bytes are buffer[bufferPos, end). The consumed prefix is dropped when fully read,
  // or compacted in onBody.
  std::string buffer;
  size_t bufferPos = 0;

  // HTTP answer
  uint32_t blockStatus = 0;
  std::vector<std::pair<std::string, std::string>> blockHeaders;
  uint32_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;

  // FTP
  FtpTrace *trace = nullptr;
  // Set from the answer to the SIZE command sent before RETR; ftpGetFileSize reports it.
  bool sizeKnown = false;
  uint64_t size = 0;
  std::string ftpPath;

  size_t available() const { return buffer.size() - bufferPos; }

  // Caller holds lock. Copies min(room, available()). For example, with 10 bytes buffered and room
  // 4 it returns 4 and leaves 6. It wakes onBody, which may be waiting for space.
  uint32_t take(char *out, uint32_t room) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(room, available()));
    std::memcpy(out, buffer.data() + bufferPos, n);
    bufferPos += n;
    // Once everything has been read, the storage is reset so the next chunk starts at offset 0.
    if (bufferPos == buffer.size()) {
      buffer.clear();
      bufferPos = 0;
    }
    changed.notify_all();
    return n;
  }

  // A completion to deliver once the lock is released.
  struct Completion {
    bool due = false;
    uintptr_t result = 0;
    uint32_t error = 0;
  };

  // Serves a pending query or read from what is buffered, or reports the end.
  Completion serveLocked() {
    Completion c;
    if (pending != Pending::kQuery && pending != Pending::kRead) return c;
    if (available() > 0) {
      c.due = true;
      c.result = 1;
      // The available count is clamped to 32 bits for the completion.
      c.error = pending == Pending::kQuery ? static_cast<uint32_t>(std::min<size_t>(available(), UINT32_MAX))
                                           : take(readTarget, readSize);
      pending = Pending::kNone;
      return c;
    }
    if (finished) {
      c.due = true;
      // When the perform has ended, an empty buffer means end of data (count 0) or the mapped
      // failure, depending on how the perform ended.
      if (endOfDataLocked()) {
        c.result = 1;
        c.error = 0;
      } else {
        c.result = 0;
        c.error = error;
      }
      pending = Pending::kNone;
    }
    return c;
  }

  // Whether the perform ended in a way the reader sees as the end of data.
  bool endOfDataLocked() const {
    if (aborting) return false;
    if (result == CURLE_OK || result == CURLE_PARTIAL_FILE) return true;
    // An FTP server that drops the data connection ends the data early; the
    // reader compares with the size the server announced.
    return ftp && opened && (result == CURLE_FTP_COULDNT_RETR_FILE || result == CURLE_RECV_ERROR);
  }

  // Must be called without lock held, because the status callback may call readFile or
  // queryDataAvailable, which take it. For FTP it copies the latest control answer into this
  // thread's response slots under the connection lock first.
  void deliver(const Completion &c) {
    if (!c.due) return;
    if (ftp && trace != nullptr) {
      std::lock_guard<std::mutex> g(connection->lock);
      tLastResponseCode = trace->code;
      tLastResponseText = trace->text;
    }
    session->notify(handle->context, kRequestComplete, c.result, c.error);
  }

  // Caller holds lock. This runs once per perform. For FTP the open completion's result is the
  // file handle, which ftpOpenFile did not return; for HTTP it is 1.
  void markOpened(Completion *c) {
    if (opened) return;
    opened = true;
    if (pending == Pending::kOpen) {
      pending = Pending::kNone;
      c->due = true;
      c->result = ftp ? reinterpret_cast<uintptr_t>(handle) : 1;
      c->error = 0;
    }
  }

  // Each header block starts with a status line and ends with a blank line. In "HTTP/1.1 100
  // Continue", blank, "HTTP/1.1 200 OK", ..., blank, only the 200 block becomes final. Returning 0
  // while aborting makes curl end the perform.
  static size_t onHeader(char *data, size_t size, size_t count, void *self) {
    auto *t = static_cast<Transfer *>(self);
    std::string_view line(data, size * count);
    Completion c;
    {
      std::lock_guard<std::mutex> g(t->lock);
      if (t->aborting) return 0;
      // FTP lines are not parsed here; its answers arrive through onDebug instead.
      if (t->ftp) return size * count;
      std::string_view bare = trim(line);
      uint32_t st = 0;
      if (parseStatusLine(bare, &st)) {
        t->blockStatus = st;
        t->blockHeaders.clear();
      } else if (bare.empty()) {
        // A redirect that carries a Location header is followed by curl, so its block is skipped;
        // one without Location is the final answer.
        bool redirect = (t->blockStatus == 301 || t->blockStatus == 302 || t->blockStatus == 303 ||
                         t->blockStatus == 307 || t->blockStatus == 308);
        bool hasLocation = false;
        for (auto &h : t->blockHeaders) hasLocation = hasLocation || h.first == "location";
        // Interim 1xx blocks fail this test and are dropped.
        if (t->blockStatus >= 200 && !(redirect && hasLocation)) {
          t->status = t->blockStatus;
          t->headers = t->blockHeaders;
          t->markOpened(&c);
        }
      } else {
        size_t colon = bare.find(':');
        if (colon != std::string_view::npos) {
          // Names are lowered and values trimmed. Duplicates are all kept in order, and lookups
          // return the first match.
          t->blockHeaders.emplace_back(lower(trim(bare.substr(0, colon))),
                                       std::string(trim(bare.substr(colon + 1))));
        }
      }
    }
    t->deliver(c);
    return size * count;
  }

  // Runs on the curl thread. It waits while at least kBufferCap bytes are unread, so a reader that
  // stops reading stops the download. take() and stop() wake it.
  static size_t onBody(char *data, size_t size, size_t count, void *self) {
    auto *t = static_cast<Transfer *>(self);
    size_t n = size * count;
    Completion c;
    {
      std::unique_lock<std::mutex> g(t->lock);
      t->changed.wait(g, [t] { return t->aborting || t->available() < kBufferCap; });
      if (t->aborting) return 0;
      if (!t->opened) t->markOpened(&c);  // an answer without a header block
      // The consumed prefix is dropped only once it is at least half of the storage. For example,
      // a buffer of 1000 bytes with bufferPos 600 shrinks to 400 before the append, which avoids
      // shifting bytes on every chunk.
      if (t->bufferPos > 0 && t->bufferPos >= t->buffer.size() / 2) {
        t->buffer.erase(0, t->bufferPos);
        t->bufferPos = 0;
      }
      t->buffer.append(data, n);
      // When this chunk completed the open, no query or read can be pending yet; the data stays
      // buffered for the next call.
      if (!c.due) c = t->serveLocked();
    }
    t->deliver(c);
    return n;
  }

  // Returning nonzero aborts the perform, which lets stop() end a transfer that is waiting on the
  // network with no data callback to return 0 from.
  static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(self);
    std::lock_guard<std::mutex> g(t->lock);
    return t->aborting ? 1 : 0;
  }

  // FTP only. It takes the connection lock, then the transfer lock. No other path holds the
  // transfer lock while taking the connection lock: deliver and closeHandle take it only after
  // releasing the transfer's. A completed answer shows up as a change in the stored code or text.
  static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *self) {
    auto *t = static_cast<Transfer *>(self);
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    Completion c;
    {
      std::lock_guard<std::mutex> cg(t->connection->lock);
      FtpTrace &tr = *t->trace;
      uint32_t before = tr.code;
      std::string beforeText = tr.text;
      feedFtpTrace(tr, type, std::string_view(data, size));
      bool answered = type == CURLINFO_HEADER_IN && (tr.code != before || tr.text != beforeText);
      if (answered) {
        std::lock_guard<std::mutex> g(t->lock);
        uint64_t sz = 0;
        // SIZE is sent before RETR, so its answer is known before the data starts. For example,
        // "213 1048576" gives size 1048576.
        if (tr.answeredCommand == "SIZE" && parseFtpSize(tr.text, &sz)) {
          t->sizeKnown = true;
          t->size = sz;
        }
        // 150 or 125 to RETR means the data transfer is starting, so the open completes before any
        // body byte arrives.
        if (tr.answeredCommand == "RETR" && (tr.code == 150 || tr.code == 125)) t->markOpened(&c);
      }
    }
    t->deliver(c);
    return 0;
  }

  // Body of the worker thread. The error is computed even on success, where mapCurlError gives 0.
  // An open still pending here either failed or succeeded without reaching the point where
  // onHeader, onBody or onDebug would mark it opened.
  void run() {
    CURLcode rc = curl_easy_perform(easy);
    Completion c;
    {
      std::lock_guard<std::mutex> g(lock);
      finished = true;
      result = rc;
      error = aborting ? Error::kOperationCancelled : mapCurlError(rc, easy, errorBuffer, ftp, trace);
      if (pending == Pending::kOpen) {
        pending = Pending::kNone;
        c.due = true;
        if (rc == CURLE_OK && !aborting) {
          // Nothing to transfer (an FTP file already complete at the resume offset).
          opened = true;
          c.result = ftp ? reinterpret_cast<uintptr_t>(handle) : 1;
          c.error = 0;
          if (!ftp) {
            long code = 0;
            // onHeader never saw a final block, so the status comes from curl.
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
            status = static_cast<uint32_t>(code);
          }
        } else {
          c.result = 0;
          c.error = error == 0 ? kInvalidServerResponse : error;
        }
      } else {
        // Otherwise any pending query or read is answered with the final data or the error.
        c = serveLocked();
      }
    }
    deliver(c);
  }

  // Ends a running perform and waits for its thread.
  void stop() {
    {
      std::lock_guard<std::mutex> g(lock);
      aborting = true;
      changed.notify_all();
    }
    if (worker.joinable()) worker.join();
  }

  // Caller holds lock. It clears per-send state so sendRequest can reuse the same Transfer and
  // curl handle; credentials, security flags and FTP fields are kept.
  void resetLocked() {
    aborting = false;
    opened = finished = false;
    result = CURLE_OK;
    error = 0;
    pending = Pending::kNone;
    buffer.clear();
    bufferPos = 0;
    blockStatus = status = 0;
    blockHeaders.clear();
    headers.clear();
  }

  // stop() comes first, so the curl thread has finished before the lists it uses are freed. The
  // FTP handle belongs to the connection and is not cleaned up here.
  ~Transfer() {
    stop();
    curl_slist_free_all(headerList);
    curl_slist_free_all(resolve);
    curl_slist_free_all(prequote);
    if (!ftp && easy != nullptr) curl_easy_cleanup(easy);
  }
};

// ---- parsers -------------------------------------------------------------

bool parseNumber32(std::string_view text, uint32_t *value) {
  text = trim(text);
  // Ten digits cannot overflow the 64-bit accumulator. A value such as "4294967296" passes the
  // length check but fails the range check. Signs and inner spaces are rejected.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool parseStatusLine(std::string_view line, uint32_t *status) {
  line = trim(line);
  // "HTTP/1.1 200" is exactly the 12-character minimum.
  if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return false;
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || sp + 4 > line.size()) return false;
  std::string_view code = line.substr(sp + 1, 3);
  // The code must be exactly three digits followed by a space or the end, so "HTTP/1.1 2000" is
  // rejected, as is any value below 100.
  if (sp + 4 < line.size() && line[sp + 4] != ' ') return false;
  uint32_t v = 0;
  for (char ch : code) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint32_t>(ch - '0');
  }
  if (v < 100) return false;
  *status = v;
  return true;
}

// "230-Welcome" gives 230 with continued set; "230 OK" and a bare "230" give 230 without it.
bool parseFtpReplyLine(std::string_view line, uint32_t *code, bool *continued) {
  if (line.size() < 3) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    v = v * 10 + static_cast<uint32_t>(line[i] - '0');
  }
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return false;
  *code = v;
  *continued = line.size() > 3 && line[3] == '-';
  return true;
}

bool parseFtpSize(std::string_view reply, uint64_t *size) {
  reply = trim(reply);
  if (reply.size() < 5 || reply.substr(0, 4) != "213 ") return false;
  std::string_view digits = trim(reply.substr(4));
  // At most 19 digits always fits in 64 bits, since 10^19 - 1 is below 2^64.
  if (digits.empty() || digits.size() > 19) return false;
  uint64_t v = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
  }
  *size = v;
  return true;
}

bool crackUrl(std::string_view url, UrlParts &parts) {
  parts = UrlParts();
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return fail(Error::kUnrecognizedScheme);
  static const std::pair<const char *, Scheme> kSchemes[] = {
      {"ftp", kSchemeFtp},       {"gopher", kSchemeGopher},
      {"http", kSchemeHttp},     {"https", kSchemeHttps},
      {"file", kSchemeFile},     {"news", kSchemeNews},
      {"mailto", kSchemeMailto}, {"socks", kSchemeSocks},
      {"javascript", kSchemeJavascript}, {"vbscript", kSchemeVbscript},
      {"res", kSchemeRes}};
  std::string name = lower(url.substr(0, colon));
  bool known = false;
  for (auto &s : kSchemes) {
    if (name == s.first) {
      parts.scheme = s.second;
      known = true;
    }
  }
  if (!known) return fail(Error::kUnrecognizedScheme);
  std::string_view rest = url.substr(colon + 1);
  // Without "//" there is no authority, and everything after the scheme's colon becomes the path.
  if (rest.substr(0, 2) != "//") {
    parts.path = std::string(rest);  // "mailto:name@host" and the like
    return true;
  }
  rest.remove_prefix(2);
  size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // The last '@' ends the credentials, and the password starts after the first ':', so a password
  // may contain '@' or ':'.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view cred = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    size_t c = cred.find(':');
    parts.user = std::string(cred.substr(0, c));
    if (c != std::string_view::npos) parts.password = std::string(cred.substr(c + 1));
  }
  std::string_view hostText = authority;
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail(Error::kInvalidUrl);
    hostText = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail(Error::kInvalidUrl);
      portText = after.substr(1);
    }
  } else {
    // An unbracketed host splits at its last ':'.
    size_t c = authority.rfind(':');
    if (c != std::string_view::npos) {
      hostText = authority.substr(0, c);
      portText = authority.substr(c + 1);
    }
  }
  parts.host = std::string(hostText);
  switch (parts.scheme) {
    case kSchemeFtp: parts.port = 21; break;
    case kSchemeGopher: parts.port = 70; break;
    case kSchemeHttp: parts.port = 80; break;
    case kSchemeHttps: parts.port = 443; break;
    default: parts.port = 0; break;
  }
  // "host:" leaves the default port, while "0", "65536" or non-digits fail.
  if (!portText.empty()) {
    uint32_t p = 0;
    if (!parseNumber32(portText, &p) || p == 0 || p > 65535) return fail(Error::kInvalidUrl);
    parts.port = static_cast<uint16_t>(p);
  }
  size_t q = tail.find_first_of("?#");
  parts.path = std::string(tail.substr(0, q));
  if (q != std::string_view::npos) parts.extra = std::string(tail.substr(q));
  return true;
}

// ---- the interface -------------------------------------------------------

Handle *open(const std::string &agent, Access access, const std::string &proxy) {
  // Creates the session with no network activity; curl's global setup happens here, before any
  // handle exists.
  curlGlobalInit();
  auto *h = new Handle{Handle::Kind::kSession};
  h->session = new Session;
  h->session->agent = agent;
  h->session->access = access;
  h->session->proxy = proxy;
  return h;
}

void setStatusCallback(Handle *session, StatusCallback callback) {
  // Non-session handles are ignored without setting an error.
  if (session == nullptr || session->kind != Handle::Kind::kSession) return;
  std::lock_guard<std::mutex> g(session->session->lock);
  session->session->callback = std::move(callback);
}

namespace {

// Control operations request no body; anything curl still delivers is dropped.
size_t discardBody(char *, size_t size, size_t count, void *) { return size * count; }

int onConnectionDebug(CURL *, curl_infotype type, char *data, size_t size, void *self) {
  auto *c = static_cast<Connection *>(self);
  std::lock_guard<std::mutex> g(c->lock);
  feedFtpTrace(c->trace, type, std::string_view(data, size));
  return 0;
}

// Runs one control-connection operation (login or command) of an FTP connection.
bool startFtpOperation(Connection *c, void *context, const std::string &command) {
  {
    // Refuses while a command or login runs or a file is open. Clearing the answered command makes
    // the worker's check below match only answers to this operation.
    std::lock_guard<std::mutex> g(c->lock);
    if (c->busy || c->openFile != nullptr) return fail(Error::kFtpTransferInProgress);
    c->busy = true;
    c->trace.answeredCommand.clear();
    c->trace.answeredCommandLine.clear();
    c->trace.loginFailedAt.clear();
  }
  // The previous operation's thread has finished (busy was false) but is still joinable, and
  // assigning over a joinable std::thread terminates the program.
  if (c->worker.joinable()) c->worker.join();
  CURL *easy = c->easy;
  // The reset drops options left by an earlier operation or file, such as a resume offset or
  // prequote list.
  curl_easy_reset(easy);
  commonOptions(easy, c->session, c->connectTimeoutMs, c->errorBuffer);
  if (!applyHostOverride(easy, c->host, c->port, &c->resolve)) {
    std::lock_guard<std::mutex> g(c->lock);
    c->busy = false;
    return fail(Error::kNameNotResolved);
  }
  // With NOBODY on the root URL, curl logs in and runs the quote commands without transferring any
  // file.
  std::string url = c->baseUrl() + "/";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (!c->user.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, c->user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, c->password.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardBody);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onConnectionDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, c);
  curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
  curl_slist_free_all(c->quote);
  c->quote = nullptr;
  if (!command.empty()) {
    // Transfers here are binary, and servers refuse a restart marker in text mode.
    c->quote = curl_slist_append(nullptr, "*TYPE I");
    // The "*" prefix makes curl ignore a failing answer to the command, so the server's reply is
    // read from the trace instead of failing the perform.
    c->quote = curl_slist_append(c->quote, ("*" + command).c_str());
    curl_easy_setopt(easy, CURLOPT_QUOTE, c->quote);
  }
  bool isLogin = command.empty();
  // The thread waits for its own handle to be stored before it may forget it.
  std::lock_guard<std::mutex> starting(c->lock);
  // The lambda captures command by value, since the caller's string may be gone when the thread
  // runs.
  c->worker = std::thread([c, easy, context, command, isLogin] {
    CURLcode rc = curl_easy_perform(easy);
    uintptr_t result = 0;
    uint32_t error = 0;
    {
      std::lock_guard<std::mutex> g(c->lock);
      // The command counts as answered when the last completed answer belongs to this exact
      // command line.
      bool answered = !isLogin && c->trace.answeredCommandLine == command;
      if (!isLogin && answered) {
        // The command was answered; what the server said is in the response text.
        result = 1;
        c->restOffset = 0;
        std::string_view cmd = command;
        // For example, "REST 100" answered with "350 Restarting at 100" stores 100 for the next
        // ftpOpenFile. Any other answered command zeroes the offset.
        if (c->trace.code == 350 && lower(cmd.substr(0, 5)) == "rest ") {
          uint32_t v = 0;
          if (parseNumber32(cmd.substr(5), &v)) c->restOffset = v;
        }
      } else if (rc == CURLE_OK) {
        result = isLogin ? reinterpret_cast<uintptr_t>(c->handle) : 1;
      } else {
        error = mapCurlError(rc, easy, c->errorBuffer, true, &c->trace);
      }
      // Stored on this worker thread before notifying, so lastResponseInfo called inside the
      // callback sees this answer.
      tLastResponseCode = c->trace.code;
      tLastResponseText = c->trace.text;
      c->busy = false;
    }
    c->session->notify(context, kRequestComplete, result, error);
    // After a failed login the caller never got a handle, so the connection and its handle are
    // freed here, once the failure has been reported.
    if (isLogin && result == 0) {
      // A connection that never logged in has no handle for its caller to close.
      {
        std::lock_guard<std::mutex> g(c->lock);
        c->worker.detach();
      }
      curl_easy_cleanup(c->easy);
      curl_slist_free_all(c->resolve);
      curl_slist_free_all(c->quote);
      delete c->handle;
      delete c;
    }
  });
  // The operation is always started asynchronously at this point, so success is reported as false
  // with kIoPending.
  return fail(Error::kIoPending);
}

}  // namespace

// HTTP returns the handle at once with no network activity. FTP returns nullptr with kIoPending
// and delivers the handle as the result of the login completion. Port 0 means 21 for FTP and 80
// otherwise.
Handle *connect(Handle *session, const std::string &host, uint16_t port, const std::string &user,
                const std::string &password, Service service, uint32_t flags, void *context) {
  if (session == nullptr || session->kind != Handle::Kind::kSession) {
    fail(Error::kInvalidHandle);
    return nullptr;
  }
  if (host.empty()) {
    fail(Error::kInvalidParameter);
    return nullptr;
  }
  auto *h = new Handle{Handle::Kind::kConnection};
  h->context = context;
  h->session = session->session;
  auto *c = new Connection;
  h->connection = c;
  c->session = session->session;
  c->handle = h;
  c->host = host;
  c->port = port != 0 ? port : (service == Service::kFtp ? 21 : 80);
  c->user = user;
  c->password = password;
  c->service = service;
  c->flags = flags;
  if (service == Service::kHttp) return h;
  c->easy = curl_easy_init();
  if (c->easy == nullptr) {
    closeHandle(h);
    fail(Error::kNotEnoughMemory);
    return nullptr;
  }
  // startFtpOperation always returns false, so only a last error other than kIoPending is a real
  // failure.
  if (!startFtpOperation(c, context, std::string()) && lasterror::get() != Error::kIoPending) {
    uint32_t e = lasterror::get();
    closeHandle(h);
    fail(e);
    return nullptr;
  }
  // The handle arrives with the completion.
  fail(Error::kIoPending);
  return nullptr;
}

// No network activity; an empty verb becomes "GET" and an empty object becomes "/".
Handle *openRequest(Handle *connection, const std::string &verb, const std::string &object,
                    const std::string &version, uint32_t flags, void *context) {
  if (connection == nullptr || connection->kind != Handle::Kind::kConnection) {
    fail(Error::kInvalidHandle);
    return nullptr;
  }
  if (connection->connection->service != Service::kHttp) {
    fail(Error::kIncorrectHandleType);
    return nullptr;
  }
  auto *t = new Transfer;
  t->easy = curl_easy_init();
  if (t->easy == nullptr) {
    delete t;
    fail(Error::kNotEnoughMemory);
    return nullptr;
  }
  auto *h = new Handle{Handle::Kind::kRequest};
  h->context = context;
  h->session = connection->session;
  h->connection = connection->connection;
  h->transfer = t;
  t->handle = h;
  t->session = connection->session;
  t->connection = connection->connection;
  t->verb = verb.empty() ? "GET" : verb;
  t->object = object.empty() ? "/" : object;
  t->version = version;
  t->flags = flags;
  // The secure flag is mirrored into securityFlags so queryOption reports it; setOption keeps this
  // bit.
  if (flags & kFlagSecure) t->securityFlags |= kSecurityFlagSecure;
  return h;
}

// Stops any earlier perform on the request and clears its state, so a request can be sent again.
// It returns false with kIoPending, and the completion arrives with result 1 once the final
// headers (or first body bytes) are in.
bool sendRequest(Handle *request, const std::string &extraHeaders) {
  if (request == nullptr || request->kind != Handle::Kind::kRequest) return fail(Error::kInvalidHandle);
  Transfer *t = request->transfer;
  Connection *c = t->connection;
  t->stop();
  {
    std::lock_guard<std::mutex> g(t->lock);
    t->resetLocked();
  }
  CURL *easy = t->easy;
  curl_easy_reset(easy);
  commonOptions(easy, t->session, c->connectTimeoutMs, t->errorBuffer);
  // An override that makes the name unresolvable fails right away, without starting a thread.
  if (!applyHostOverride(easy, c->host, c->port, &t->resolve)) return fail(Error::kNameNotResolved);
  bool secure = (t->flags & kFlagSecure) != 0;
  std::string h = c->host.find(':') != std::string::npos ? "[" + c->host + "]" : c->host;
  std::string object = t->object.front() == '/' ? t->object : "/" + t->object;
  std::string url = std::string(secure ? "https://" : "http://") + h + ":" + std::to_string(c->port) + object;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Both the first URL and any redirect are limited to http and https.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, t->session->agent.c_str());
  // Any version text other than "HTTP/1.0" uses HTTP/1.1.
  if (t->version == "HTTP/1.0") curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  else curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (t->verb != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t->verb.c_str());
  curl_slist_free_all(t->headerList);
  t->headerList = nullptr;
  std::string_view rest = extraHeaders;
  // The caller's headers are split at '\n' and trimmed, and blank lines are skipped. For example,
  // "A: 1\r\nB: 2" adds two headers.
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty()) t->headerList = curl_slist_append(t->headerList, std::string(line).c_str());
  }
  t->headerList = curl_slist_append(t->headerList, "Accept: */*");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);
  // Request credentials win only when a request user name is set, and then its password comes with
  // it; otherwise both come from the connection.
  std::string user = !t->user.empty() ? t->user : c->user;
  std::string password = !t->user.empty() ? t->password : c->password;
  if (!user.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
  }
  if (!t->proxyUser.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, t->proxyUser.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, t->proxyPassword.c_str());
  }
  if (secure) {
    std::string ca = extraCaFile();
    // A set extra CA file replaces curl's default bundle, and the system certificate directory is
    // kept as a second source.
    if (!ca.empty()) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    // Either ignore flag turns off the whole peer check, not only the date or authority part.
    if (t->securityFlags & (kSecurityIgnoreUnknownCa | kSecurityIgnoreCertDateInvalid)) {
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    }
    if (t->securityFlags & kSecurityIgnoreCertCnInvalid) curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t);
  {
    std::lock_guard<std::mutex> g(t->lock);
    // The pending open is set before the thread starts, so run and the callbacks can complete it.
    t->pending = Transfer::Pending::kOpen;
  }
  t->worker = std::thread([t] { t->run(); });
  return fail(Error::kIoPending);
}

bool queryNumber(Handle *request, uint32_t query, uint32_t *value) {
  if (request == nullptr || request->kind != Handle::Kind::kRequest) return fail(Error::kInvalidHandle);
  Transfer *t = request->transfer;
  std::lock_guard<std::mutex> g(t->lock);
  // The status and headers exist only after the open has completed.
  if (!t->opened) return fail(Error::kIncorrectHandleState);
  if (query == kQueryStatusCode) {
    *value = t->status;
    return true;
  }
  if (query == kQueryContentLength) {
    for (auto &h : t->headers) {
      if (h.first == "content-length") {
        // A Content-Length above 32 bits, or one that is not a number, is reported as an invalid
        // parameter.
        if (!parseNumber32(h.second, value)) return fail(Error::kInvalidParameter);
        return true;
      }
    }
    return fail(Error::kHeaderNotFound);
  }
  return fail(Error::kInvalidParameter);
}

bool queryHeader(Handle *request, std::string_view name, std::string &value) {
  if (request == nullptr || request->kind != Handle::Kind::kRequest) return fail(Error::kInvalidHandle);
  Transfer *t = request->transfer;
  std::lock_guard<std::mutex> g(t->lock);
  if (!t->opened) return fail(Error::kIncorrectHandleState);
  // Names are looked up in lower case against the stored, lowered names, and the first match wins.
  std::string key = lower(name);
  for (auto &h : t->headers) {
    if (h.first == key) {
      value = h.second;
      return true;
    }
  }
  return fail(Error::kHeaderNotFound);
}

namespace {

// Answers at once from buffered data or a finished perform; otherwise it leaves the call pending
// and returns kIoPending. Only one call may be pending, and the completion carries the count.
bool readOrQuery(Handle *handle, bool query, char *buffer, uint32_t size, uint32_t *count) {
  if (handle == nullptr || (handle->kind != Handle::Kind::kRequest && handle->kind != Handle::Kind::kFtpFile)) {
    return fail(Error::kInvalidHandle);
  }
  Transfer *t = handle->transfer;
  std::lock_guard<std::mutex> g(t->lock);
  if (!t->opened) return fail(Error::kIncorrectHandleState);
  if (t->pending != Transfer::Pending::kNone) return fail(Error::kIncorrectHandleState);
  if (t->available() > 0) {
    *count = query ? static_cast<uint32_t>(std::min<size_t>(t->available(), UINT32_MAX))
                   : t->take(buffer, size);
    return true;
  }
  if (t->finished) {
    if (t->endOfDataLocked()) {
      *count = 0;
      return true;
    }
    return fail(t->error);
  }
  // A zero-size read with nothing buffered completes at once with 0 instead of waiting.
  if (!query && size == 0) {
    *count = 0;
    return true;
  }
  t->pending = query ? Transfer::Pending::kQuery : Transfer::Pending::kRead;
  t->readTarget = buffer;
  t->readSize = size;
  return fail(Error::kIoPending);
}

}  // namespace

bool queryDataAvailable(Handle *transfer, uint32_t *available) {
  return readOrQuery(transfer, true, nullptr, 0, available);
}

bool readFile(Handle *transfer, void *buffer, uint32_t size, uint32_t *read) {
  return readOrQuery(transfer, false, static_cast<char *>(buffer), size, read);
}

bool ftpCommand(Handle *connection, const std::string &command, void *context) {
  if (connection == nullptr || connection->kind != Handle::Kind::kConnection) return fail(Error::kInvalidHandle);
  Connection *c = connection->connection;
  if (c->service != Service::kFtp) return fail(Error::kIncorrectHandleType);
  // A CR or LF would put more than one command line on the control connection.
  if (command.empty() || command.find_first_of("\r\n") != std::string::npos) {
    return fail(Error::kInvalidParameter);
  }
  // On completion the result is 1 if the server answered, and the reply text comes from
  // lastResponseInfo.
  return startFtpOperation(c, context, command);
}

Handle *ftpOpenFile(Handle *connection, const std::string &path, void *context) {
  if (connection == nullptr || connection->kind != Handle::Kind::kConnection) {
    fail(Error::kInvalidHandle);
    return nullptr;
  }
  Connection *c = connection->connection;
  if (c->service != Service::kFtp) {
    fail(Error::kIncorrectHandleType);
    return nullptr;
  }
  uint64_t rest = 0;
  {
    std::lock_guard<std::mutex> g(c->lock);
    if (c->busy || c->openFile != nullptr) {
      fail(Error::kFtpTransferInProgress);
      return nullptr;
    }
    // The resume offset from an earlier "REST" is consumed here, even if this open fails later.
    rest = c->restOffset;
    c->restOffset = 0;
  }
  if (c->worker.joinable()) c->worker.join();
  auto *t = new Transfer;
  auto *h = new Handle{Handle::Kind::kFtpFile};
  h->context = context;
  h->session = connection->session;
  h->connection = c;
  h->transfer = t;
  t->handle = h;
  t->session = c->session;
  t->connection = c;
  t->ftp = true;
  // The connection's control handle is borrowed; the Transfer destructor skips cleanup for FTP.
  t->easy = c->easy;
  t->trace = &c->trace;
  CURL *easy = c->easy;
  curl_easy_reset(easy);
  commonOptions(easy, c->session, c->connectTimeoutMs, t->errorBuffer);
  if (!applyHostOverride(easy, c->host, c->port, &t->resolve)) {
    delete t;
    delete h;
    fail(Error::kNameNotResolved);
    return nullptr;
  }
  // For example, "a/b" becomes "/a/b".
  std::string object = path.empty() || path.front() != '/' ? "/" + path : path;
  std::string url = c->baseUrl() + object;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (!c->user.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, c->user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, c->password.c_str());
  }
  // NOCWD makes curl request the file by its full path instead of changing directory step by step.
  curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
  // Ask for the size before RETR, so the transfer knows where the file ends.
  int decodedLength = 0;
  // The SIZE command needs the plain name, so the URL path is percent-decoded. For example,
  // "/my%20file" becomes "my file".
  char *decoded = curl_easy_unescape(easy, object.c_str() + 1, static_cast<int>(object.size() - 1), &decodedLength);
  std::string name = decoded != nullptr ? std::string(decoded, static_cast<size_t>(decodedLength)) : std::string();
  curl_free(decoded);
  // A decoded CR or LF would split the SIZE line into two commands, so such names are refused.
  if (name.find_first_of("\r\n") != std::string::npos) {
    delete t;
    delete h;
    fail(Error::kInvalidUrl);
    return nullptr;
  }
  t->ftpPath = name;
  // With "*", a refused SIZE does not fail the transfer; the size then stays unknown.
  t->prequote = curl_slist_append(nullptr, ("*SIZE " + name).c_str());
  curl_easy_setopt(easy, CURLOPT_PREQUOTE, t->prequote);
  if (rest > 0) curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(rest));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, t);
  {
    std::lock_guard<std::mutex> g(c->lock);
    // From here on, commands and further opens on this connection are refused until closeHandle
    // clears it.
    c->openFile = t;
  }
  {
    std::lock_guard<std::mutex> g(t->lock);
    t->pending = Transfer::Pending::kOpen;
  }
  t->worker = std::thread([t] { t->run(); });
  fail(Error::kIoPending);
  return nullptr;
}

// Splits the 64-bit size into the return value (low half) and *high. For example, 5,000,000,000
// bytes gives high 1 and low 705,032,704. An unknown size returns 0xFFFFFFFF with kHeaderNotFound.
uint32_t ftpGetFileSize(Handle *file, uint32_t *high) {
  if (file == nullptr || file->kind != Handle::Kind::kFtpFile) {
    fail(Error::kInvalidHandle);
    return 0xFFFFFFFFu;
  }
  Transfer *t = file->transfer;
  std::lock_guard<std::mutex> g(t->lock);
  if (!t->sizeKnown) {
    if (high != nullptr) *high = 0;
    fail(Error::kHeaderNotFound);
    return 0xFFFFFFFFu;
  }
  if (high != nullptr) *high = static_cast<uint32_t>(t->size >> 32);
  // Clearing the last error lets a caller tell a real low half of 0xFFFFFFFF from the unknown-size
  // return.
  lasterror::set(0);
  return static_cast<uint32_t>(t->size);
}

bool setOption(Handle *handle, uint32_t option, uint32_t value) {
  if (handle == nullptr) return fail(Error::kInvalidHandle);
  // Any handle with a connection stores the timeout on that connection, so it applies to every
  // later perform using it.
  if (option == kOptionConnectTimeout) {
    if (handle->connection != nullptr) handle->connection->connectTimeoutMs = static_cast<long>(value);
    return handle->connection != nullptr ? true : fail(Error::kIncorrectHandleType);
  }
  if (option == kOptionSecurityFlags) {
    if (handle->kind != Handle::Kind::kRequest) return fail(Error::kIncorrectHandleType);
    std::lock_guard<std::mutex> g(handle->transfer->lock);
    // The caller's value replaces the flags, except the secure bit, which stays as openRequest set
    // it. The flags take effect at the next sendRequest.
    handle->transfer->securityFlags = value | (handle->transfer->securityFlags & kSecurityFlagSecure);
    return true;
  }
  return fail(Error::kBadOption);
}

bool setOption(Handle *handle, uint32_t option, const std::string &value) {
  if (handle == nullptr) return fail(Error::kInvalidHandle);
  // Request credentials override the connection's only for that request. Connection credentials
  // serve FTP operations and are the fallback for requests.
  if (handle->kind == Handle::Kind::kRequest) {
    Transfer *t = handle->transfer;
    switch (option) {
      case kOptionUserName: t->user = value; return true;
      case kOptionPassword: t->password = value; return true;
      case kOptionProxyUserName: t->proxyUser = value; return true;
      case kOptionProxyPassword: t->proxyPassword = value; return true;
      default: break;
    }
  } else if (handle->kind == Handle::Kind::kConnection) {
    switch (option) {
      case kOptionUserName: handle->connection->user = value; return true;
      case kOptionPassword: handle->connection->password = value; return true;
      default: break;
    }
  }
  return fail(Error::kBadOption);
}

bool queryOption(Handle *handle, uint32_t option, uint32_t *value) {
  if (handle == nullptr) return fail(Error::kInvalidHandle);
  if (option == kOptionSecurityFlags && handle->kind == Handle::Kind::kRequest) {
    std::lock_guard<std::mutex> g(handle->transfer->lock);
    *value = handle->transfer->securityFlags;
    return true;
  }
  if (option == kOptionConnectTimeout && handle->connection != nullptr) {
    long ms = handle->connection->connectTimeoutMs;
    *value = static_cast<uint32_t>(ms > 0 ? ms : kDefaultConnectTimeoutMs);
    return true;
  }
  return fail(Error::kBadOption);
}

// A session handle is deleted without closing its connections and without a closing notification.
// Every other kind is notified with kHandleClosing after the handle is freed, using the session
// and context saved beforehand.
bool closeHandle(Handle *handle) {
  if (handle == nullptr) return fail(Error::kInvalidHandle);
  Session *session = handle->session;
  void *context = handle->context;
  switch (handle->kind) {
    case Handle::Kind::kSession:
      delete handle->session;
      delete handle;
      return true;
    case Handle::Kind::kConnection: {
      Connection *c = handle->connection;
      Transfer *open = nullptr;
      {
        std::lock_guard<std::mutex> g(c->lock);
        open = c->openFile;
      }
      // Stopping the open file ends its perform and joins its thread, so the shared curl handle is
      // idle before it is cleaned up.
      if (open != nullptr) open->stop();
      if (c->worker.joinable()) c->worker.join();
      if (c->easy != nullptr) curl_easy_cleanup(c->easy);
      curl_slist_free_all(c->resolve);
      curl_slist_free_all(c->quote);
      delete c;
      break;
    }
    case Handle::Kind::kRequest:
    case Handle::Kind::kFtpFile: {
      Transfer *t = handle->transfer;
      t->stop();
      if (t->ftp) {
        std::lock_guard<std::mutex> g(t->connection->lock);
        // Clearing the link lets the connection accept commands and opens again.
        if (t->connection->openFile == t) t->connection->openFile = nullptr;
      }
      delete t;
      break;
    }
  }
  delete handle;
  session->notify(context, kHandleClosing, 0, 0);
  return true;
}

// Reports the last FTP answer stored on the calling thread, normally read inside a status
// callback.
void lastResponseInfo(uint32_t *code, std::string &text) {
  if (code != nullptr) *code = tLastResponseCode;
  text = tLastResponseText;
}

void setHostOverride(const std::string &name, const std::string &address) {
  Settings &s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  // The environment is loaded first, so an entry set here wins over one for the same name from the
  // environment.
  readEnvironmentLocked(s);
  s.hosts[lower(name)] = address;
}

void clearHostOverrides() {
  Settings &s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  // Marked as read without parsing, so the environment's entries stay cleared.
  s.envRead = true;
  s.hosts.clear();
}

void setExtraCaFile(const std::string &path) {
  Settings &s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  // Loading the environment first lets this path replace the one from the variable; an empty path
  // turns the extra CA file off.
  readEnvironmentLocked(s);
  s.caFile = path;
}

}  // namespace oslayer::net
