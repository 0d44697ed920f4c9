// Transfers against real servers on 127.0.0.1: nginx, pyftpdlib and the odd
// HTTP server of testing/netpeers.
#include "oslayer/net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "oslayer/lasterror.h"
#include "testing/netpeers/NetPeers.h"
#include "testing/support/TestSupport.h"

namespace net = oslayer::net;
using suite_testing::TempDir;

namespace {

// Turns the layer's completions into plain waits.
class Client {
 public:
  // Opens a direct session with the agent name "Stavely", which the servers' logs record, and
  // installs one status callback. The callback counts handle-closing notices and treats every
  // other status as a completion, storing its result and error under the lock and waking any
  // waiter.
  Client() {
    session_ = net::open("Stavely", net::Access::kDirect, "");
    net::setStatusCallback(session_, [this](void *, uint32_t status, uintptr_t result, uint32_t error) {
      std::lock_guard<std::mutex> g(lock_);
      if (status == net::kHandleClosing) {
        ++closings_;
        return;
      }
      done_ = true;
      result_ = result;
      error_ = error;
      wake_.notify_all();
    });
  }
  // The session is closed with the Client, after every handle opened through it.
  ~Client() { net::closeHandle(session_); }

  // Must be called before each call that may pend; otherwise a completion left over from an
  // earlier call would end the next wait at once.
  void arm() {
    std::lock_guard<std::mutex> g(lock_);
    done_ = false;
  }
  // After a call answered false: waits for its completion when it pends.
  // Returns {ok, result, error}.
  struct Outcome {
    bool ok;
    uintptr_t result;
    uint32_t error;
  };
  // A synchronous true returns syncResult. Any last error other than kIoPending is an immediate
  // failure with that number. A pending call waits up to 30 seconds for the callback; a timeout is
  // reported as error 0xFFFFFFFF, and ok follows a nonzero callback result.
  Outcome finish(bool answered, uintptr_t syncResult = 1) {
    if (answered) return {true, syncResult, 0};
    uint32_t e = oslayer::lasterror::get();
    if (e != net::Error::kIoPending) return {false, 0, e};
    std::unique_lock<std::mutex> g(lock_);
    bool arrived = wake_.wait_for(g, std::chrono::seconds(30), [this] { return done_; });
    if (!arrived) return {false, 0, 0xFFFFFFFFu};
    return {result_ != 0, result_, error_};
  }

  net::Handle *session() { return session_; }
  int closings() {
    std::lock_guard<std::mutex> g(lock_);
    return closings_;
  }

  // Reads the rest of a transfer.
  Outcome readAll(net::Handle *h, std::string &out) {
    // A 51200-byte buffer; a read may return fewer bytes.
    char buf[51200];
    for (;;) {
      uint32_t got = 0;
      arm();
      bool now = net::readFile(h, buf, sizeof buf, &got);
      bool pended = !now && oslayer::lasterror::get() == net::Error::kIoPending;
      Outcome o = finish(now, 1);
      if (!o.ok) return o;
      // For a read that pended, the callback's error field carries the byte count, so got is taken
      // from it.
      if (pended) got = o.error;
      // A read of zero bytes marks the end of the transfer.
      if (got == 0) return {true, 1, 0};
      out.append(buf, got);
    }
  }

 private:
  net::Handle *session_;
  // Guards done_, result_, error_ and closings_, which the callback writes from another thread.
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  uintptr_t result_ = 0;
  uint32_t error_ = 0;
  int closings_ = 0;
};

}  // namespace

// Default ports follow the scheme (80 for http, 70 for gopher). Scheme names match regardless of
// case, brackets around an IPv6 host are removed, and the query goes to extra. mailto has no host.
// Ports 0 and 65536 and unknown schemes are refused.
TEST(NetParse, AddressesSplitLikeTheDesign) {
  struct Case {
    const char *url;
    bool ok;
    net::Scheme scheme;
    const char *host;
    uint16_t port;
    const char *path;
    const char *extra;
  } cases[] = {
      {"http://example.test/files/setup.exe?x=1", true, net::kSchemeHttp, "example.test", 80, "/files/setup.exe", "?x=1"},
      {"HTTPS://u:p@host:8443/a", true, net::kSchemeHttps, "host", 8443, "/a", ""},
      {"ftp://[::1]:2121/dir/f.bin", true, net::kSchemeFtp, "::1", 2121, "/dir/f.bin", ""},
      {"gopher://g.test/", true, net::kSchemeGopher, "g.test", 70, "/", ""},
      {"mailto:someone@example.test", true, net::kSchemeMailto, "", 0, "someone@example.test", ""},
      {"http://host:0/", false, net::kSchemeUnknown, "", 0, "", ""},
      {"http://host:65536/", false, net::kSchemeUnknown, "", 0, "", ""},
      {"nonsense", false, net::kSchemeUnknown, "", 0, "", ""},
      {"zz://host/", false, net::kSchemeUnknown, "", 0, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    net::UrlParts p;
    ASSERT_EQ(net::crackUrl(c.url, p), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.scheme, c.scheme);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.path, c.path);
    EXPECT_EQ(p.extra, c.extra);
  }
  net::UrlParts p;
  ASSERT_TRUE(net::crackUrl("http://u:p@h/", p));
  EXPECT_EQ(p.user, "u");
  EXPECT_EQ(p.password, "p");
}

// A status line needs the "HTTP/" prefix and exactly three digits. parseNumber32 trims blanks and
// takes values up to 4294967295, refusing overflow, signs and the empty string. An FTP reply is
// three digits followed by '-' (more lines follow) or ' '. parseFtpSize needs a 213 reply followed
// by digits only.
TEST(NetParse, ServerAnswers) {
  uint32_t v = 0;
  EXPECT_TRUE(net::parseStatusLine("HTTP/1.1 206 Partial Content\r\n", &v));
  EXPECT_EQ(v, 206u);
  EXPECT_TRUE(net::parseStatusLine("HTTP/1.0 404", &v));
  EXPECT_EQ(v, 404u);
  EXPECT_FALSE(net::parseStatusLine("HTTP/1.1 2x6 Bad", &v));
  EXPECT_FALSE(net::parseStatusLine("HTTP/1.1 2000 Long", &v));
  EXPECT_FALSE(net::parseStatusLine("ICY 200 OK", &v));
  EXPECT_TRUE(net::parseNumber32(" 4294967295 ", &v));
  EXPECT_EQ(v, 4294967295u);
  EXPECT_FALSE(net::parseNumber32("4294967296", &v));
  EXPECT_FALSE(net::parseNumber32("-1", &v));
  EXPECT_FALSE(net::parseNumber32("", &v));
  bool more = false;
  EXPECT_TRUE(net::parseFtpReplyLine("230-Welcome", &v, &more));
  EXPECT_EQ(v, 230u);
  EXPECT_TRUE(more);
  EXPECT_TRUE(net::parseFtpReplyLine("350 Restarting at 1000.", &v, &more));
  EXPECT_FALSE(more);
  EXPECT_FALSE(net::parseFtpReplyLine("35", &v, &more));
  EXPECT_FALSE(net::parseFtpReplyLine("350x", &v, &more));
  uint64_t size = 0;
  EXPECT_TRUE(net::parseFtpSize("213 1048576\r\n", &size));
  EXPECT_EQ(size, 1048576u);
  EXPECT_FALSE(net::parseFtpSize("550 no such file", &size));
  EXPECT_FALSE(net::parseFtpSize("213 12a", &size));
}

class NetHttp : public ::testing::Test {
 protected:
  // Serves 300000 pattern bytes as www/file.bin to every peer started by the tests.
  void SetUp() override {
    root_ = dir_.file("www");
    mkdir(root_.c_str(), 0755);
    data_ = suite_testing::patternBytes(300000, 1);
    suite_testing::writeFile(root_ + "/file.bin", data_);
  }

  // Connects, opens a GET request with HTTP/1.0, arms the client and sends it, storing the outcome
  // in *sent. Connections are kept for TearDown, while each test closes its own request handles.
  net::Handle *request(Client &, int port, const std::string &object, const std::string &headers,
                       Client::Outcome *sent, uint32_t flags = 0, const std::string &host = "127.0.0.1") {
    net::Handle *conn = net::connect(c.session(), host, static_cast<uint16_t>(port), "", "",
                                     net::Service::kHttp, 0, nullptr);
    EXPECT_NE(conn, nullptr);
    connections_.push_back(conn);
    net::Handle *req = net::openRequest(conn, "GET", object, "HTTP/1.0", flags, nullptr);
    EXPECT_NE(req, nullptr);
    c.arm();
    *sent = c.finish(net::sendRequest(req, headers));
    return req;
  }

  void TearDown() override {
    for (auto *h : connections_) net::closeHandle(h);
  }

  TempDir dir_;
  Client c;  // outlives the connections closed in TearDown
  std::string root_;
  std::string data_;
  std::vector<net::Handle *> connections_;
};

TEST_F(NetHttp, WholeFileAndRangeFromNginx) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_);
  Client::Outcome sent;
  net::Handle *req = request(c, nginx.port(), "/file.bin", "", &sent);
  ASSERT_TRUE(sent.ok) << sent.error;
  uint32_t status = 0, length = 0;
  ASSERT_TRUE(net::queryNumber(req, net::kQueryStatusCode, &status));
  ASSERT_TRUE(net::queryNumber(req, net::kQueryContentLength, &length));
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(length, data_.size());
  std::string body;
  ASSERT_TRUE(c.readAll(req, body).ok);
  EXPECT_TRUE(body == data_) << body.size();
  net::closeHandle(req);

  // An open-ended range from 1000 gives 206 and a length 1000 bytes shorter.
  req = request(c, nginx.port(), "/file.bin", "Range: bytes=1000-\r\n", &sent);
  ASSERT_TRUE(sent.ok);
  ASSERT_TRUE(net::queryNumber(req, net::kQueryStatusCode, &status));
  ASSERT_TRUE(net::queryNumber(req, net::kQueryContentLength, &length));
  EXPECT_EQ(status, 206u);
  EXPECT_EQ(length, data_.size() - 1000);
  body.clear();
  ASSERT_TRUE(c.readAll(req, body).ok);
  EXPECT_TRUE(body == data_.substr(1000)) << body.size();
  net::closeHandle(req);
  // The access log joins path, range, agent and status with '|'.
  EXPECT_NE(nginx.accessLog().find("/file.bin|bytes=1000-|Stavely|206"), std::string::npos)
      << nginx.accessLog();
  // At least the two request handles closed above report closing.
  EXPECT_GE(c.closings(), 2);
}

// A refused connection gives kCannotConnect, and an override with an empty address makes the name
// unresolvable (kNameNotResolved). Both must come back within 5 seconds.
TEST_F(NetHttp, ConnectionFailuresGiveTheirNumbersAtOnce) {
  Client::Outcome sent;
  auto start = std::chrono::steady_clock::now();
  net::Handle *req = request(c, suite_testing::freePort(), "/x", "", &sent);
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, net::Error::kCannotConnect);
  net::closeHandle(req);

  net::setHostOverride("nowhere.invalid", "");
  req = request(c, 80, "/x", "", &sent, 0, "nowhere.invalid");
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, net::Error::kNameNotResolved);
  net::closeHandle(req);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(NetHttp, OverriddenNameReachesLoopback) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_);
  // Makes the test name resolve to the loopback address where nginx listens.
  net::setHostOverride("files.example.test", "127.0.0.1");
  Client::Outcome sent;
  net::Handle *req = request(c, nginx.port(), "/file.bin", "", &sent, 0, "files.example.test");
  ASSERT_TRUE(sent.ok) << sent.error;
  uint32_t status = 0;
  ASSERT_TRUE(net::queryNumber(req, net::kQueryStatusCode, &status));
  EXPECT_EQ(status, 200u);
  net::closeHandle(req);
}

// The first request fails with kInvalidCa, and its security flags can still be queried afterwards.
// Once the peer's CA file is added, the same request succeeds. A host name the certificate lacks
// then fails with kCertCnInvalid.
TEST_F(NetHttp, CertificatesAreCheckedAndErrorsNamed) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_, true);
  net::setHostOverride("other.example.test", "127.0.0.1");
  Client::Outcome sent;
  // Unknown authority.
  net::Handle *req = request(c, nginx.tlsPort(), "/file.bin", "", &sent, net::kFlagSecure);
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, net::Error::kInvalidCa);
  uint32_t flags = 0;
  ASSERT_TRUE(net::queryOption(req, net::kOptionSecurityFlags, &flags));
  EXPECT_EQ(flags, net::kSecurityFlagSecure);
  net::closeHandle(req);
  // Trusted authority, right name.
  net::setExtraCaFile(nginx.caFile());
  req = request(c, nginx.tlsPort(), "/file.bin", "", &sent, net::kFlagSecure);
  ASSERT_TRUE(sent.ok) << sent.error;
  std::string body;
  ASSERT_TRUE(c.readAll(req, body).ok);
  EXPECT_TRUE(body == data_) << body.size();
  net::closeHandle(req);
  // Trusted authority, a name the certificate does not carry.
  req = request(c, nginx.tlsPort(), "/file.bin", "", &sent, net::kFlagSecure, "other.example.test");
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, net::Error::kCertCnInvalid);
  net::closeHandle(req);
}

TEST_F(NetHttp, OddAnswers) {
  suite_testing::OddHttpPeer odd(dir_.file("odd"), root_);
  Client::Outcome sent;
  // A reset after some bytes is an error of the read, after the bytes.
  net::Handle *req = request(c, odd.port(), "/reset/70000/file.bin", "", &sent);
  ASSERT_TRUE(sent.ok);
  std::string body;
  Client::Outcome end = c.readAll(req, body);
  EXPECT_FALSE(end.ok);
  EXPECT_TRUE(end.error == net::Error::kConnectionReset || end.error == net::Error::kConnectionAborted)
      << end.error;
  EXPECT_TRUE(body == data_.substr(0, 70000)) << body.size();
  net::closeHandle(req);
  // 206 without a length: the body runs to the end of the connection.
  req = request(c, odd.port(), "/nolength206/file.bin", "Range: bytes=5-\r\n", &sent);
  ASSERT_TRUE(sent.ok);
  uint32_t v = 0;
  // Without a Content-Length the query fails with kHeaderNotFound, and the body is read until the
  // connection ends.
  EXPECT_FALSE(net::queryNumber(req, net::kQueryContentLength, &v));
  EXPECT_EQ(oslayer::lasterror::get(), net::Error::kHeaderNotFound);
  body.clear();
  ASSERT_TRUE(c.readAll(req, body).ok);
  EXPECT_TRUE(body == data_.substr(5)) << body.size();
  net::closeHandle(req);
  // A challenge is readable as a header.
  req = request(c, odd.port(), "/proxyauth", "", &sent);
  ASSERT_TRUE(sent.ok);
  ASSERT_TRUE(net::queryNumber(req, net::kQueryStatusCode, &v));
  EXPECT_EQ(v, 407u);
  std::string challenge;
  // Header names match regardless of case.
  ASSERT_TRUE(net::queryHeader(req, "proxy-authenticate", challenge));
  EXPECT_EQ(challenge, "Basic realm=\"x\"");
  net::closeHandle(req);
  // The odd peer's request log separates path, agent, range and protocol with tabs.
  EXPECT_NE(odd.requestLog().find("/nolength206/file.bin\tStavely\tbytes=5-\tHTTP/1.0"), std::string::npos)
      << odd.requestLog();
}

// The stall peer sends 10 bytes and then nothing more. The loop gathers them, whether each read
// ends at once or pends (its count then arrives in error). The next read must pend, and closing
// the request ends it with kOperationCancelled within 5 seconds.
TEST_F(NetHttp, ClosingCancelsAPendingRead) {
  suite_testing::OddHttpPeer odd(dir_.file("odd"), root_);
  Client::Outcome sent;
  net::Handle *req = request(c, odd.port(), "/stall", "", &sent);
  ASSERT_TRUE(sent.ok);
  char buf[1024];
  uint32_t got = 0;
  // Take the first bytes; the next read waits for bytes that never come.
  uint32_t total = 0;
  while (total < 10) {
    c.arm();
    if (net::readFile(req, buf, sizeof buf, &got)) {
      total += got;
      continue;
    }
    Client::Outcome first = c.finish(false);
    ASSERT_TRUE(first.ok) << first.error;
    total += first.error;
  }
  ASSERT_EQ(total, 10u);
  c.arm();
  ASSERT_FALSE(net::readFile(req, buf, sizeof buf, &got));
  ASSERT_EQ(oslayer::lasterror::get(), net::Error::kIoPending);
  auto start = std::chrono::steady_clock::now();
  net::closeHandle(req);
  Client::Outcome o = c.finish(false);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, net::Error::kOperationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Reuses the HTTP fixture's folder, the 300000-byte file and the connection list.
class NetFtp : public NetHttp {};

// The answer texts of FTP commands reach the thread that completes them; a
// restart marker the server accepted moves the file's start; a refused one
// leaves it at 0.
TEST_F(NetFtp, RestSizeAndResponseTexts) {
  // Runs once with REST accepted and once with the peer started with --no-rest, each peer in a
  // folder of its own.
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "REST refused" : "REST accepted");
    suite_testing::FtpPeer ftp(dir_.file(refuse ? "ftp2" : "ftp1"), root_,
                               refuse ? std::vector<std::string>{"--no-rest"} : std::vector<std::string>{});
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    uintptr_t result = 0;
    uint32_t error = 0, code = 0;
    std::string text;
    net::Handle *session = net::open("Stavely", net::Access::kDirect, "");
    // Only kRequestComplete counts here. lastResponseInfo is read inside the callback, on the
    // thread that completes the command.
    net::setStatusCallback(session, [&](void *, uint32_t status, uintptr_t r, uint32_t e) {
      if (status != net::kRequestComplete) return;
      std::lock_guard<std::mutex> g(m);
      net::lastResponseInfo(&code, text);
      result = r;
      error = e;
      done = true;
      cv.notify_all();
    });
    // A synchronous true is success. Otherwise the call must have pended; the lambda waits up to
    // 20 seconds and resets done for the next call.
    auto await = [&](bool answered) {
      if (answered) return true;
      EXPECT_EQ(oslayer::lasterror::get(), net::Error::kIoPending);
      std::unique_lock<std::mutex> g(m);
      bool arrived = cv.wait_for(g, std::chrono::seconds(20), [&] { return done; });
      done = false;
      return arrived && result != 0;
    };
    ASSERT_TRUE(await(net::connect(session, "127.0.0.1", static_cast<uint16_t>(ftp.port()), "", "",
                                   net::Service::kFtp, net::kFlagPassive, nullptr) != nullptr)) << error;
    // A pended connect delivers the connection handle as its completion result.
    auto *conn = reinterpret_cast<net::Handle *>(result);
    ASSERT_TRUE(await(net::ftpCommand(conn, "REST 1000", nullptr)));
    // The peer answers 350 when it accepts the restart marker and 502 when it refuses it.
    EXPECT_EQ(code, refuse ? 502u : 350u);
    EXPECT_EQ(text.substr(0, 4), refuse ? "502 " : "350 ");
    ASSERT_TRUE(await(net::ftpOpenFile(conn, "/file.bin", nullptr) != nullptr)) << error;
    auto *file = reinterpret_cast<net::Handle *>(result);
    uint32_t high = 7;
    // Returns the low 32 bits of the size. high starts at 7 so that the written 0 can be seen.
    EXPECT_EQ(net::ftpGetFileSize(file, &high), data_.size());
    EXPECT_EQ(high, 0u);
    std::string body;
    char buf[51200];
    for (;;) {
      uint32_t got = 0;
      bool now = net::readFile(file, buf, sizeof buf, &got);
      if (!now) {
        ASSERT_TRUE(await(false)) << error;
        // As in Client::readAll, a pended read's byte count arrives in the error field.
        got = error;
      }
      if (got == 0) break;
      body.append(buf, got);
    }
    // An accepted REST 1000 makes the file start at byte 1000; a refused one leaves it at 0.
    EXPECT_TRUE(body == data_.substr(refuse ? 0 : 1000)) << body.size();
    net::closeHandle(file);
    net::closeHandle(conn);
    net::closeHandle(session);
  }
}
