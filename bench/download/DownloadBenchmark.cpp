// rampart's download of a 1 GiB file from a loopback nginx with its MD5
// check, as a download pass makes them (the queue's download, then the check
// of the file against the configured digest), against `curl -o` followed by
// `md5sum` of the same file in the same run. Rounds alternate which of the
// two goes first; the counters are medians, and "ratio" is
// (curl + md5sum time) / (our time); the goal is >= 0.9.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "rampart/DownloadQueue.h"
#include "rampart/Downloader.h"
#include "testing/netpeers/NetPeers.h"
#include "testing/support/TestSupport.h"

namespace {

constexpr size_t kSize = 1024u << 20;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Our path as design text: "\tmp\x" for /tmp/x.
rampart::Text DesignPath(std::string native) {
  std::replace(native.begin(), native.end(), '/', '\\');
  return rampart::widen(native);
}

void BM_Download1GiB(benchmark::State &state) {
  suite_testing::TempDir dir;
  const std::string www = dir.file("www");
  ::mkdir(www.c_str(), 0755);
  {
    const std::string block = suite_testing::patternBytes(1u << 20, 11);
    FILE *f = std::fopen((www + "/big.bin").c_str(), "wb");
    for (size_t i = 0; i < kSize / block.size(); ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  const std::string expected = suite_testing::md5sumOf(www + "/big.bin");
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";
  const std::string ours = dir.file("ours"), theirs = dir.file("curl.bin");
  ::mkdir(ours.c_str(), 0755);
  std::vector<double> oursSeconds, theirSeconds;

  auto runOurs = [&] {
    ::unlink((ours + "/big.bin").c_str());
    const auto start = std::chrono::steady_clock::now();
    rampart::DownloadQueue queue;
    queue.folder = DesignPath(ours);
    queue.credentials = &rampart::ProcessCredentials();
    queue.AddItem(rampart::widen(url), 0, 0, u"");
    queue.items.back().digest = true;
    if (queue.RunItem(0) != 0) state.SkipWithError("download failed");
    std::string digest;
    if (!rampart::FileMd5(queue.TargetPath(queue.items[0].url, u""), digest, queue.digests) ||
        !rampart::Md5Matches(digest, rampart::widen(expected)))
      state.SkipWithError("wrong digest");
    oursSeconds.push_back(Seconds(start));
  };
  auto runTheirs = [&] {
    ::unlink(theirs.c_str());
    const auto start = std::chrono::steady_clock::now();
    suite_testing::runProgram("/usr/bin/curl", {"curl", "-s", "-o", theirs, url});
    const std::string digest = suite_testing::md5sumOf(theirs);
    theirSeconds.push_back(Seconds(start));
    if (digest != expected) state.SkipWithError("curl's digest differs");
  };
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 0) {
        runOurs();
        runTheirs();
      } else {
        runTheirs();
        runOurs();
      }
    }
  }
  const double mine = Median(oursSeconds), curls = Median(theirSeconds);
  state.counters["ours_s"] = mine;
  state.counters["curl_md5sum_s"] = curls;
  state.counters["ratio"] = mine > 0 ? curls / mine : 0;
  state.SetBytesProcessed(static_cast<int64_t>(kSize) * kRounds * state.iterations());
}
BENCHMARK(BM_Download1GiB)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
