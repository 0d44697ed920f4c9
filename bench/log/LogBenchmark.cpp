// Filtered Info lines must cost next to nothing; file lines are compared
// with a plain fwrite of the same UTF-16LE bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qor/log/LogImp.h"

namespace {

using qor::util::file::log::ILogImp;

const char16_t kText[] = u"ToDriver::ValuesGet I:Ent('MeaQuantity',B: 'AoMeasurementQuantity')(4711)";

// mkdtemp rewrites the XXXXXX of the local array in place; when it fails, the row falls back to
// /tmp itself.
std::string TempFolder() {
  char pattern[] = "/tmp/bench_log.XXXXXX";
  const char *folder = ::mkdtemp(pattern);
  return folder ? folder : "/tmp";
}

// Each byte becomes one char16_t, which is right for the ASCII paths TempFolder builds.
std::u16string Wide(const std::string &path) { return std::u16string(path.begin(), path.end()); }

void BM_InfoLineNotSelected(benchmark::State &state) {
  unsigned mask = 0x1;  // level 2 is off
  ILogImp log(nullptr, u"Zelt5", mask, nullptr);
  log.SetOutputs(0x2 | 0x4 | 0x80000000u);
  int count = 0;
  for (auto _ : state) {
    // The operands of << are evaluated even though level 2 is off, so ++count runs on every
    // iteration.
    log.Info("plugin.cpp", 120, 2u) << kText << u" " << ++count;
  }
}
BENCHMARK(BM_InfoLineNotSelected);

void BM_FileLine(benchmark::State &state) {
  std::string folder = TempFolder();
  std::string path = folder + "/bench.log";
  unsigned mask = 0x7;
  {
    // The log lives in its own scope so that it is destroyed before its file is unlinked.
    ILogImp log(Wide(path).c_str(), u"Zelt5", mask, nullptr);
    for (auto _ : state) log.Info(nullptr, 0, 2u) << kText;
  }
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  // Both file rows count sizeof kText, its char16_t units and terminator, so their rates compare
  // even though the written line also has a prefix and a CRLF.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof kText));
}
BENCHMARK(BM_FileLine);

void BM_FwriteSameBytes(benchmark::State &state) {
  std::string folder = TempFolder();
  std::string path = folder + "/fwrite.log";
  std::u16string line = std::u16string(u"Zelt5: Info(02): ") + kText + u"\r\n";
  std::FILE *file = std::fopen(path.c_str(), "wb");
  for (auto _ : state) std::fwrite(line.data(), sizeof(char16_t), line.size(), file);
  std::fclose(file);
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof kText));
}
BENCHMARK(BM_FwriteSameBytes);

}  // namespace

BENCHMARK_MAIN();
