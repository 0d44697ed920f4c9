// Downloads against real servers on 127.0.0.1 (nginx, pyftpdlib and the odd
// HTTP server of testing/netpeers), and the file checks of the queue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "oslayer/net.h"
#include "oslayer/sync.h"
#include "rampart/DownloadQueue.h"
#include "rampart/Downloader.h"
#include "testing/netpeers/NetPeers.h"
#include "testing/support/TestSupport.h"

using namespace rampart;
using suite_testing::readFile;
using suite_testing::TempDir;
using suite_testing::writeFile;

namespace {

// stat succeeds for folders too, so a folder left at the target path would count as existing.
bool Exists(const std::string &path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// Records what a download reports; cancels once `cancelAfterBytes` arrived.
class Recorder : public IChainCallback {
 public:
  void SetRange(uint32_t, uint32_t) override {}
  // Begin's total is kept so the FTP test can check that the size announced at the start was the
  // whole file's.
  void Begin(int32_t kind, uint64_t total, const char16_t *) override {
    std::lock_guard<std::mutex> g(lock);
    begins.push_back({kind, total});
  }
  // Tests expect 1 here after a successful download and leave it unchecked after failures.
  void Finish(int32_t kind, uint32_t) override { finished = kind; }
  void SetText(TextView) override {}
  // The first Step carries the bytes already kept from a part file, which the resume cases compare
  // against the part's size. A cancelAfterBytes of 0 never cancels; with 1, the first nonzero step
  // sets the flag.
  void Step(uint64_t amount) override {
    std::lock_guard<std::mutex> g(lock);
    steps.push_back(amount);
    bytes += amount;
    if (cancelAfterBytes != 0 && bytes >= cancelAfterBytes) cancel = true;
  }
  // The flag is atomic, so this read needs no lock while Step may be setting it.
  bool IsCancelled() override { return cancel; }
  bool IsPaused() override { return false; }
  // Each report is recorded with its object, which the login and TLS tests compare with the
  // credentials provider; the return value is always 0.
  int ReportError(int32_t, uint32_t code, void *object) override {
    std::lock_guard<std::mutex> g(lock);
    errors.push_back(code);
    objects.push_back(object);
    return 0;
  }

  // Guards the vectors and the byte count that Begin, Step and ReportError update.
  std::mutex lock;
  std::vector<std::pair<int32_t, uint64_t>> begins;
  std::vector<uint64_t> steps;
  std::vector<uint32_t> errors;
  std::vector<void *> objects;
  uint64_t bytes = 0;
  uint64_t cancelAfterBytes = 0;
  std::atomic<bool> cancel{false};
  int finished = -1;
};

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    oslayer::sync::setTimeScale(0.01);
    root_ = dir_.file("www");
    mkdir(root_.c_str(), 0755);
    // 200000 pattern bytes from seed 7 are what every server hands out. The resume cases' sizes
    // are measured against this file: 1000 is a short part, 200000 a complete one, and 70000 the
    // point of the reset.
    data_ = suite_testing::patternBytes(200000, 7);
    writeFile(root_ + "/setup.bin", data_);
    // The dl folder is not made here: MakePart creates it, and otherwise the download has to.
    target_ = dir_.file("dl/setup.bin");
  }

  // Each call builds a fresh Downloader with the process credentials. A digest is taken only when
  // md5 is given, and then Digest must succeed exactly when Start returned 0.
  uint32_t Fetch(const std::string &url, IChainCallback *cb = nullptr, uint32_t expectedSize = 0,
                 std::string *md5 = nullptr) {
    Downloader d(cb, &ProcessCredentials());
    d.SetExpectedSize(expectedSize);
    d.SetDigest(md5 != nullptr);
    const uint32_t rc = d.Start(widen(url), widen(target_), true);
    if (md5 != nullptr) {
      EXPECT_EQ(d.Digest(*md5), rc == 0);
    }
    return rc;
  }

  // A prefix of the real file stands in for an interrupted earlier download of the same URL.
  void MakePart(size_t n) {
    mkdir(dir_.file("dl").c_str(), 0755);
    writeFile(target_ + ".part", data_.substr(0, n));
  }

  TempDir dir_;
  std::string root_, data_, target_;
};

}  // namespace

TEST_F(Download, ResumeScenarios) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_);
  suite_testing::OddHttpPeer odd(dir_.file("odd"), root_);
  suite_testing::FtpPeer ftp(dir_.file("ftp"), root_);
  suite_testing::FtpPeer ftpNoRest(dir_.file("ftp2"), root_, {"--no-rest"});
  // Only one peer answers any one case; FTP cases give no serverSaw because only nginx's access
  // log and the odd server's request log are searched.
  std::string n = "http://127.0.0.1:" + std::to_string(nginx.port());
  std::string o = "http://127.0.0.1:" + std::to_string(odd.port());
  std::string f = "ftp://127.0.0.1:" + std::to_string(ftp.port());
  std::string f2 = "ftp://127.0.0.1:" + std::to_string(ftpNoRest.port());
  struct Case {
    const char *name;
    std::string url;
    size_t part;         // bytes of a ".part" made before
    uint64_t firstStep;  // the first Step the callback sees
    const char *serverSaw;  // a line of the server's request log, or ""
  } cases[] = {
      {"range honoured", n + "/setup.bin", 1000, 1000, "/setup.bin|bytes=1000-|Stavely|206"},
      {"range ignored", o + "/norange/setup.bin", 1000, 0, "/norange/setup.bin\tStavely\tbytes=1000-\tHTTP/1.0"},
      {"reset after bytes", o + "/reset/70000/setup.bin", 0, 0, "/reset/70000/setup.bin\tStavely\tbytes=70000-"},
      {"206 without length", o + "/nolength206/setup.bin", 1000, 1000, ""},
      {"complete part meets 416", n + "/setup.bin", 200000, 0, "/setup.bin|bytes=200000-|Stavely|416"},
      {"ftp rest", f + "/setup.bin", 1000, 1000, ""},
      {"ftp rest refused", f2 + "/setup.bin", 1000, 0, ""},
  };
  // Both the target and any old part are removed, so each case starts from just the part it makes.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    unlink(target_.c_str());
    unlink((target_ + ".part").c_str());
    if (c.part > 0) MakePart(c.part);
    Recorder r;
    std::string md5;
    // Every case must end with a complete file, including those where the range or REST is ignored
    // or refused and the download starts again from zero.
    ASSERT_EQ(Fetch(c.url, &r, 0, &md5), 0u);
    EXPECT_TRUE(readFile(target_) == data_) << readFile(target_).size();
    // Taken while the bytes arrived, the kept part first: the whole file's.
    EXPECT_EQ(md5, suite_testing::md5sumOf(target_));
    EXPECT_FALSE(Exists(target_ + ".part"));
    ASSERT_FALSE(r.steps.empty());
    // A resumed download reports the kept part as its first step: 1000 when the server honours the
    // range. A download restarted from zero starts at 0, and so does the complete part that meets
    // 416.
    EXPECT_EQ(r.steps.front(), c.firstStep);
    EXPECT_EQ(r.finished, 1);
    EXPECT_TRUE(r.errors.empty());
    if (*c.serverSaw != '\0') {
      std::string log = nginx.accessLog() + odd.requestLog();
      EXPECT_NE(log.find(c.serverSaw), std::string::npos) << log;
    }
  }
}

TEST_F(Download, FailuresEndWithTheirCodesAndKeepNoFile) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_);
  suite_testing::OddHttpPeer odd(dir_.file("odd"), root_);
  // With an empty override for setup.invalid, the case for that host expects 12007.
  oslayer::net::setHostOverride("setup.invalid", "");
  std::string n = "http://127.0.0.1:" + std::to_string(nginx.port());
  std::string o = "http://127.0.0.1:" + std::to_string(odd.port());
  struct Case {
    std::string url;
    uint32_t code;
    bool reported;
  } cases[] = {
      {o + "/status/403", DownloadCode::kForbidden, true},
      {o + "/status/404", DownloadCode::kNotFound, true},
      {o + "/status/410", DownloadCode::kNotFound, true},
      {o + "/status/304", DownloadCode::kNotModified, false},
      {o + "/status/500", DownloadCode::kHttpStatusBase + 500, true},
      {o + "/status/503", DownloadCode::kHttpStatusBase + 503, true},
      {o + "/status/400", DownloadCode::kHttpStatusBase + 400, true},
      {n + "/status/500", DownloadCode::kHttpStatusBase + 500, true},
      {o + "/auth", DownloadCode::kNeedsCredentials, true},
      {o + "/proxyauth", DownloadCode::kNeedsCredentials, true},
      {"http://127.0.0.1:" + std::to_string(suite_testing::freePort()) + "/x", 12029, true},
      {"http://setup.invalid/x", 12007, true},
      {"gopher://127.0.0.1/x", 12006, true},
      {"mailto:someone@example.invalid", 2, true},
  };
  // No failure may leave a target or a part file behind, unlike a cancel.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    Recorder r;
    EXPECT_EQ(Fetch(c.url, &r), c.code);
    EXPECT_FALSE(Exists(target_));
    EXPECT_FALSE(Exists(target_ + ".part"));
    // A 304 fails without any report; every other case reports, and its last reported code must
    // equal what Fetch returned.
    EXPECT_EQ(!r.errors.empty(), c.reported);
    if (c.reported && !r.errors.empty()) {
      EXPECT_EQ(r.errors.back(), c.code);
    }
  }
  // A login: the provider is asked once, then the failure is reported.
  Recorder r;
  // Two reports: the first passes the credentials provider with the server's realm already parsed,
  // and the second is the failure.
  EXPECT_EQ(Fetch(o + "/auth", &r), DownloadCode::kNeedsCredentials);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.objects[0], &ProcessCredentials());
  EXPECT_EQ(ProcessCredentials().Realm(), u"Files here");
  // No target path.
  Downloader d(nullptr, nullptr);
  EXPECT_EQ(d.Start(widen(n + "/setup.bin"), u"", true), DownloadCode::kEmptyTarget);
}

TEST_F(Download, ResetsWithoutProgressEnd) {
  suite_testing::OddHttpPeer odd(dir_.file("odd"), root_);
  Recorder r;
  uint32_t code = Fetch("http://127.0.0.1:" + std::to_string(odd.port()) + "/resetalways/setup.bin", &r);
  // Either reset code may come back, depending on how the connection breaks.
  EXPECT_TRUE(code == 12031 || code == 12030) << code;
  EXPECT_FALSE(Exists(target_));
  std::string log = odd.requestLog();
  // The first request and at most seven reconnects without a byte between them.
  const auto requests = std::count(log.begin(), log.end(), '\n');
  EXPECT_GE(requests, 2) << log;
  EXPECT_LE(requests, 8) << log;
}

TEST_F(Download, CancelKeepsThePartFile) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_);
  Recorder r;
  // A threshold of 1 cancels at the first step that brings any bytes, while the slow path is still
  // sending.
  r.cancelAfterBytes = 1;
  uint32_t code = Fetch("http://127.0.0.1:" + std::to_string(nginx.port()) + "/slow/setup.bin", &r);
  EXPECT_EQ(code, DownloadCode::kCancelled);
  EXPECT_FALSE(Exists(target_));
  ASSERT_TRUE(Exists(target_ + ".part"));
  std::string part = readFile(target_ + ".part");
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), data_.size());
  // The kept part must be an exact prefix of the file, so a later resume can go on from its end; a
  // cancel reports no error.
  EXPECT_TRUE(part == data_.substr(0, part.size()));
  EXPECT_TRUE(r.errors.empty());
}

TEST_F(Download, FtpEndingEarlyAndSizeMismatch) {
  suite_testing::FtpPeer ftp(dir_.file("ftp"), root_, {"--close-after", "5000"});
  Recorder r;
  // The FTP server closes after 5000 bytes: the short download keeps exactly those bytes as its
  // part, and Begin still announced all 200000.
  EXPECT_EQ(Fetch("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/setup.bin", &r), DownloadCode::kFtpShort);
  EXPECT_FALSE(Exists(target_));
  EXPECT_EQ(readFile(target_ + ".part").size(), 5000u);
  ASSERT_FALSE(r.begins.empty());
  EXPECT_EQ(r.begins[0].second, data_.size());

  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_);
  unlink((target_ + ".part").c_str());
  Recorder r2;
  // An expected size of 1234 against 200000 bytes fails after the transfer, and unlike the short
  // FTP transfer it keeps neither file.
  EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(nginx.port()) + "/setup.bin", &r2, 1234),
            DownloadCode::kSizeMismatch);
  EXPECT_FALSE(Exists(target_));
  EXPECT_FALSE(Exists(target_ + ".part"));
}

TEST_F(Download, FtpLogin) {
  suite_testing::FtpPeer ftp(dir_.file("ftp"), root_, {"--login", "setup:secret"});
  std::string base = "127.0.0.1:" + std::to_string(ftp.port()) + "/setup.bin";
  Recorder r;
  // The same Recorder serves both attempts; after the wrong password, the right one still
  // downloads the whole file.
  EXPECT_EQ(Fetch("ftp://setup:wrong@" + base, &r), oslayer::net::Error::kIncorrectPassword);
  EXPECT_EQ(Fetch("ftp://setup:secret@" + base, &r), 0u);
  EXPECT_TRUE(readFile(target_) == data_);
}

TEST_F(Download, HttpsTrustsOnlyKnownAuthorities) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_, true);
  std::string url = "https://127.0.0.1:" + std::to_string(nginx.tlsPort()) + "/setup.bin";
  Recorder r;
  // The certificate is from an authority that is not known until setExtraCaFile, so the request is
  // reported with a non-null object and then fails.
  EXPECT_EQ(Fetch(url, &r), oslayer::net::Error::kInvalidCa);
  ASSERT_EQ(r.errors.size(), 2u);  // with the request, then the failure
  EXPECT_NE(r.objects[0], nullptr);
  EXPECT_FALSE(Exists(target_ + ".part"));
  oslayer::net::setExtraCaFile(nginx.caFile());
  // No callback is passed, so nothing is reported; the success depends only on the CA file added
  // just before.
  EXPECT_EQ(Fetch(url), 0u);
  EXPECT_TRUE(readFile(target_) == data_);
}

TEST(DownloadChecks, Md5OfFiles) {
  TempDir dir;
  writeFile(dir.file("abc"), "abc");
  writeFile(dir.file("empty"), "");
  std::string digest;
  ASSERT_TRUE(ComputeFileMd5(widen(dir.file("abc")), digest));
  EXPECT_EQ(digest, "900150983cd24fb0d6963f7d28e17f72");
  std::string big = suite_testing::patternBytes(300000, 3);
  writeFile(dir.file("big"), big);
  ASSERT_TRUE(ComputeFileMd5(widen(dir.file("big")), digest));
  EXPECT_EQ(digest, suite_testing::md5sumOf(dir.file("big")));
  // An empty file, a missing file and a folder all give no digest; only files with at least one
  // byte do.
  EXPECT_FALSE(ComputeFileMd5(widen(dir.file("empty")), digest));
  EXPECT_FALSE(ComputeFileMd5(widen(dir.file("missing")), digest));
  EXPECT_FALSE(ComputeFileMd5(widen(dir.path()), digest));
}

// What one check reads from a single opening: the size as the design takes
// it (the low 32 bits) and a digest over that many bytes.
TEST(DownloadChecks, ADownloadedFileAsOneCheckSeesIt) {
  TempDir dir;
  writeFile(dir.file("abc"), "abc");
  writeFile(dir.file("empty"), "");
  // The fifo must read as absent and give no digest without the check waiting for a writer.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  auto sparse = [&](const char *name, off_t size) {
    writeFile(dir.file(name), "");
    ASSERT_EQ(truncate(dir.file(name).c_str(), size), 0) << name;
  };
  sparse("past4g", 0x100000003LL);     // its low 32 bits: 3
  sparse("allones", 0xFFFFFFFFLL);     // the failure value: no digest
  struct Case {
    const char *name;
    bool exists;
    uint32_t size;
    const char *md5;  // null: no digest
  } const cases[] = {
      {"abc", true, 3, "900150983cd24fb0d6963f7d28e17f72"},
      {"empty", true, 0, nullptr},
      {"missing", false, 0, nullptr},
      {"fifo", false, 0, nullptr},  // and the check is not held up by it
      {"past4g", true, 3, "693e9af84d3dfcc71e640e005bdc5e2e"},
      {"allones", true, 0xFFFFFFFFu, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // One DownloadedFile answers all checks, and NativePath must give back the slash form the file
    // was written under.
    const DownloadedFile file(widen(dir.file(c.name)));
    EXPECT_EQ(file.NativePath(), dir.file(c.name));
    EXPECT_EQ(file.Exists(), c.exists);
    EXPECT_EQ(file.Size(), c.size);
    std::string digest;
    EXPECT_EQ(file.Md5(digest), c.md5 != nullptr);
    EXPECT_EQ(digest, c.md5 != nullptr ? c.md5 : "");
    // An empty cache must not change any answer, since nothing is remembered for these files.
    KnownDigests known;
    EXPECT_EQ(file.Md5(digest, known), c.md5 != nullptr) << "the same with a cache";
    EXPECT_EQ(ComputeFileMd5(widen(dir.file(c.name)), digest), c.md5 != nullptr);
  }
  const DownloadedFile folder(widen(dir.path()));
  EXPECT_FALSE(folder.Exists());
  EXPECT_EQ(folder.Size(), 0u);
}

// A kept part that does not hold what the server has: the resumed file is
// wrong, and the digest taken on the way must say so, not the server's.
TEST_F(Download, TheDigestOfAResumedFileCoversTheKeptPart) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_);
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/setup.bin";
  MakePart(1000);
  std::string part = readFile(target_ + ".part");
  // Flipping byte 10 makes the kept part differ from the server's file. The resume adds bytes from
  // 1000 on, so the result is the altered part plus the rest.
  part[10] ^= 0x55;
  writeFile(target_ + ".part", part);
  std::string md5;
  ASSERT_EQ(Fetch(url, nullptr, 0, &md5), 0u);
  EXPECT_EQ(md5, suite_testing::md5sumOf(target_));
  EXPECT_NE(md5, suite_testing::md5sumOf(root_ + "/setup.bin"));
}

// The queue keeps the digest of what it downloaded while the file stays as
// it was; any change to the file makes the check read it again.
TEST_F(Download, TheQueueKnowsTheDigestOnlyOfAnUnchangedFile) {
  suite_testing::NginxPeer nginx(dir_.file("nginx"), root_);
  DownloadQueue q;
  q.folder = widen(dir_.file("dl"));
  // The queue's folder is given with backslashes, as in the target tests, and TargetPath builds on
  // it.
  for (char16_t &c : q.folder) c = c == u'/' ? u'\\' : c;
  q.credentials = &ProcessCredentials();
  q.AddItem(widen("http://127.0.0.1:" + std::to_string(nginx.port()) + "/setup.bin"), 0, 0, u"");
  q.items.back().digest = true;
  ASSERT_EQ(q.RunItem(0), 0u);
  const Text target = q.TargetPath(q.items[0].url, u"");
  std::string known;
  // The queue remembers the digest under the native path of the file it wrote.
  ASSERT_TRUE(q.digests.Find(target_, known));
  EXPECT_EQ(known, suite_testing::md5sumOf(target_));
  std::string digest;
  ASSERT_TRUE(FileMd5(target, digest, q.digests));
  EXPECT_EQ(digest, known);

  // Same size, other bytes: not the remembered digest.
  std::string changed = data_;
  // One flipped bit keeps the size at 200000, yet the remembered digest must no longer be found,
  // so the check looks at more than the size.
  changed[100] ^= 1;
  writeFile(target_, changed);
  EXPECT_FALSE(q.digests.Find(target_, known));
  ASSERT_TRUE(FileMd5(target, digest, q.digests));
  EXPECT_EQ(digest, suite_testing::md5sumOf(target_));
  EXPECT_NE(digest, suite_testing::md5sumOf(root_ + "/setup.bin"));
  // An empty file has no digest, remembered or not.
  writeFile(target_, "");
  EXPECT_FALSE(FileMd5(target, digest, q.digests));
}

// Comparison ignores letter case and reads only the first 32 characters. A 31-character text, a
// non-hex "g" and a different last digit all fail.
TEST(DownloadChecks, Md5TextComparison) {
  const std::string d = "900150983cd24fb0d6963f7d28e17f72";
  struct Case {
    const char16_t *text;
    bool matches;
  } cases[] = {
      {u"900150983cd24fb0d6963f7d28e17f72", true},
      {u"900150983CD24FB0D6963F7D28E17F72", true},
      {u"900150983cd24fb0d6963f7d28e17f72 trailing", true},  // only 32 digits count
      {u"900150983cd24fb0d6963f7d28e17f7", false},           // 31 digits
      {u"", false},
      {u"900150983cd24fb0d6963f7d28e17f7g", false},
      {u"900150983cd24fb0d6963f7d28e17f73", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Md5Matches(d, c.text), c.matches) << narrow(c.text);
  }
}

TEST(DownloadChecks, FileNamesAndTargets) {
  struct Case {
    const char16_t *url;
    const char16_t *name;
  } names[] = {
      {u"http://host/files/setup.exe?x=1", u"setup.exe"},
      {u"http://www.example.test/download", u"www.example.test"},
      {u"http://h/aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd12345.exe", u"abbbbbbbbbbccccccccccdddddddddd12345.exe"},
      {u"http://h/x.exe?", u""},
      {u"", u""},
  };
  for (const Case &c : names) EXPECT_EQ(MakeDownloadFileName(c.url), c.name) << narrow(c.url);
  EXPECT_EQ(MakeDownloadFileName(u"http://h/aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd12345.exe").size(), 40u);

  DownloadQueue q;
  q.folder = u"\\tmp\\dl\\";
  // A "?" in the second argument splits folder from file name. Without one it is only a folder,
  // and the URL's own name is used, as when the argument is empty.
  EXPECT_EQ(q.TargetPath(u"http://h/a/setup.exe", u"tools?setup_x64.exe"), u"\\tmp\\dl\\tools\\setup_x64.exe");
  EXPECT_EQ(q.TargetPath(u"http://h/a/setup.exe", u"tools"), u"\\tmp\\dl\\tools\\setup.exe");
  EXPECT_EQ(q.TargetPath(u"http://h/a/setup.exe", u"?data.bin"), u"\\tmp\\dl\\data.bin");
  EXPECT_EQ(q.TargetPath(u"http://h/a/setup.exe", u""), u"\\tmp\\dl\\setup.exe");

  EXPECT_EQ(FileUrlToPath(u"file://\\\\srv\\setup.exe"), u"\\\\srv\\setup.exe");
  EXPECT_EQ(FileUrlToPath(u"FILE://\\\\srv\\setup.exe"), u"");
}

TEST(DownloadChecks, ChallengesAndFtpCodes) {
  EXPECT_EQ(ParseRealm(u"Basic realm=\"x\""), u"x");
  // The realm is found among other parameters and in any letter case, and a challenge without one
  // gives an empty realm.
  EXPECT_EQ(ParseRealm(u"Digest qop=\"auth\", REALM=\"Files\", nonce=1"), u"Files");
  EXPECT_EQ(ParseRealm(u"Basic"), u"");
  EXPECT_EQ(ParseRealm(u"Basic charset=x"), u"");
  // The reply code is read from the leading digits of the line, and a line without them gives 0.
  EXPECT_EQ(FtpReplyCode("350 Restarting"), 350u);
  EXPECT_EQ(FtpReplyCode("502 no"), 502u);
  EXPECT_EQ(FtpReplyCode("x"), 0u);
}
