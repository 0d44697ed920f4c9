// rampart's download of a 512 MiB file from a loopback nginx, including the
// MD5 check, against `curl -o` followed by `md5sum` of the same file. The
// counter "ratio" is (curl + md5sum time) / (our time); the goal is >= 0.9.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "rampart/DownloadQueue.h"
#include "rampart/Downloader.h"
#include "testing/netpeers/NetPeers.h"
#include "testing/support/TestSupport.h"

namespace {

constexpr size_t kSize = 512u << 20;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_Download512MiB(benchmark::State &state) {
  suite_testing::TempDir dir;
  const std::string www = dir.file("www");
  ::mkdir(www.c_str(), 0755);
  {
    const std::string block = suite_testing::patternBytes(1u << 20, 11);
    FILE *f = std::fopen((www + "/big.bin").c_str(), "wb");
    for (size_t i = 0; i < kSize / block.size(); ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";
  const std::string ours = dir.file("ours.bin"), theirs = dir.file("curl.bin");
  double oursSeconds = 0, theirSeconds = 0;
  for (auto _ : state) {
    ::unlink(ours.c_str());
    ::unlink(theirs.c_str());
    auto start = std::chrono::steady_clock::now();
    rampart::Downloader d(nullptr, &rampart::ProcessCredentials());
    if (d.Start(rampart::widen(url), rampart::widen(ours), true) != 0) state.SkipWithError("download failed");
    std::string digest;
    if (!rampart::ComputeFileMd5(rampart::widen(ours), digest)) state.SkipWithError("no digest");
    oursSeconds = Seconds(start);

    start = std::chrono::steady_clock::now();
    suite_testing::runProgram("/usr/bin/curl", {"curl", "-s", "-o", theirs, url});
    std::string expected = suite_testing::md5sumOf(theirs);
    theirSeconds = Seconds(start);
    if (expected != digest) state.SkipWithError("digests differ");
  }
  state.counters["ours_s"] = oursSeconds;
  state.counters["curl_md5sum_s"] = theirSeconds;
  state.counters["ratio"] = oursSeconds > 0 ? theirSeconds / oursSeconds : 0;
  state.SetBytesProcessed(static_cast<int64_t>(kSize) * state.iterations());
}
BENCHMARK(BM_Download512MiB)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
