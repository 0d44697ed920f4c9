// The function runner in this process against the test server on 127.0.0.1,
// each mode beside a bare ORB client doing the same transfer:
//   - binfile of a 128 MiB blob in 16 MiB blocks into a file, beside a bare
//     loop of Blob::get writing the same file (goal: within 1.5x);
//   - binfileattach of that file into a blob, beside a bare createBlob and
//     append of the same bytes (goal: within 1.5x);
//   - valuematrix of 8 columns x 1 million doubles into the storage stand-in,
//     beside a bare ValueMatrix::getValue of the same rows (reported only).
// Every message stays below the ORB's limit of 262144000 bytes.
//
//   build/.../benchmarks/odsfetch_bench      (SUITE_BIN_DIR names the folder of odsserver)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "bench/support/ServedFolder.h"
#include "oslayer/registry.h"
#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/tools/Zelt5utils.h"
#include "qor/args/MainArg.h"
#include "qor/log/LogImp.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

namespace ods = org::asam::ods;

// 128 MiB is 134217728 bytes and a block 16777216 bytes, so one blob takes 8 full blocks; both
// still fit in a signed 32-bit CORBA::Long.
constexpr size_t kBlobBytes = size_t{128} << 20;
constexpr CORBA::Long kBlock = 16 << 20;

// Three tab-separated lines: a generated blob of kBlobBytes in attribute big of Meas 9, a blob
// slot in Meas 10 for the attach rows, and a matrix of 1,000,000 rows in 8 columns for Matrix 9.
std::string Content() {
  return "genblob\tMeas\t9\tbig\t" + std::to_string(kBlobBytes) +
         "\n"
         "blob\tMeas\t10\tslot\t\t~\n"
         "matrix\tMatrix\t9\t1000000\tc0:s,c1:s,c2:s,c3:s,c4:s,c5:s,c6:s,c7:s\n";
}

// One server, one ORB, one session for the whole run.
struct Bench {
  // Steps run in order: content file, registry location, storage library copy and registry entry,
  // then the server, then ORB and session; if the server fails, the body returns early, orb and
  // session stay nil, and Ok reports false.
  Bench() {
    suite_testing::writeFile(folder.file("bench.content"), Content());
    ::setenv("OSLAYER_REGISTRY", folder.file("registry.db").c_str(), 1);
    // The storage stand-in from the folder the settings name.
    const std::string bin = folder.file("kds");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(suite_testing::builtProgram("libkdsex.so"), bin + "/libkdsex.so");
    namespace reg = oslayer::reg;
    // The value is written only when createKey returns 0; the byte count is bin.size() + 1 so the
    // terminating null is stored, and the results of setValue and closeKey are ignored.
    reg::Key key = nullptr;
    if (reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), "Software\\Tarnwell\\Common\\KDS", 0,
                       reg::Access::kAllAccess, &key, nullptr) == 0) {
      (void)reg::setValue(key, "binDir", reg::Type::kSz, reinterpret_cast<const uint8_t *>(bin.c_str()),
                          static_cast<uint32_t>(bin.size() + 1));
      (void)reg::closeKey(key);
    }
    process = std::make_unique<odsserver::ServerProcess>(
        folder.path(), std::vector<std::string>{"--model", odsserver::FixtureDir() + "/files.model", "--files",
                                                folder.file("bench.content"), "--lifetime", "900"});
    if (!process->Ok()) return;
    // The ORB gets a program name as its only argument; argv ends with a null pointer.
    int argc = 1;
    char name[] = "odsfetch_bench";
    char *argv[] = {name, nullptr};
    const char *options[][2] = {{"giopMaxMsgSize", "262144000"}, {nullptr, nullptr}};
    orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
    CORBA::Object_var object = orb->string_to_object(process->Ior().c_str());
    ods::AoFactory_var factory = ods::AoFactory::_narrow(object);
    session = factory->newSession("USER=anna,PASSWORD=geheim");
  }
  // Every row checks all three: a started process, a running server and a session that was opened.
  bool Ok() const { return process && process->Ok() && !CORBA::is_nil(session); }

  // Stopped and removed at exit, unlike the rest of this fixture.
  suite_testing::TempDir &folder = bench_support::TheServedFolder().folder;
  std::unique_ptr<odsserver::ServerProcess> &process = bench_support::TheServedFolder().process;
  CORBA::ORB_var orb;
  ods::AoSession_var session;
};

Bench &TheBench() {
  // Heap-allocated and never deleted, like the Peer pattern, so the ORB and session survive until
  // the process ends.
  static Bench *bench = new Bench;
  return *bench;
}

// The command line is widened byte by byte and parsed under the name odsfetch.exe; the session is
// lent through in() without giving up ownership, and the callers treat any nonzero result as a
// failure.
int Runner(const std::string &line) {
  qor::util::file::log::ILogImp log(nullptr, u"", 0u, nullptr);
  const std::u16string wide(line.begin(), line.end());
  qor::util::str::MainArg args(u"odsfetch.exe", nullptr, wide.c_str());
  return Zelt5utils::ExecuteFunctions(log, args, TheBench().session.in());
}

// The application structure is fetched on each call, so this lookup is part of the time of the
// rows that call it; the id keeps only the low 32 bits of iid.
ods::InstanceElement_ptr Instance(const char *element, int64_t iid) {
  ods::ApplicationStructure_var structure = TheBench().session->getApplicationStructure();
  ods::ApplicationElement_var e = structure->getElementByName(element);
  ods::T_LONGLONG id;
  id.high = 0;
  id.low = static_cast<CORBA::Long>(iid);
  return e->getInstanceById(id);
}

// The binfile rows write this file and the attach rows read it, so the attach rows depend on a
// download row having run first, as the registration order ensures.
std::string Downloaded() { return TheBench().folder.file("download.bin"); }

void BareBlobGet(benchmark::State &state) {
  if (!TheBench().Ok()) return state.SkipWithError("no test server");
  for (auto _ : state) {
    ods::InstanceElement_var instance = Instance("Meas", 9);
    ods::NameValueUnit_var value = instance->getValue("big");
    ods::Blob_ptr blob = value->value.u.blobVal();
    const CORBA::Long length = blob->getLength();
    FILE *f = std::fopen(Downloaded().c_str(), "wb");
    // Requests step by kBlock and the last one is cut to the bytes left; for 134217728 bytes that
    // is exactly 8 calls of 16777216 bytes each.
    for (CORBA::Long offset = 0; offset < length; offset += kBlock) {
      ods::S_BYTE_var bytes = blob->get(offset, std::min(kBlock, length - offset));
      std::fwrite(bytes->get_buffer(), 1, bytes->length(), f);
    }
    std::fclose(f);
    CORBA::String_var header = blob->getHeader();
    instance->destroy();
  }
  // Each iteration is counted as kBlobBytes, whatever length the blob reported.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlobBytes));
}

void RunnerBinfile(benchmark::State &state) {
  if (!TheBench().Ok()) return state.SkipWithError("no test server");
  for (auto _ : state) {
    // The block size passed here equals kBlock, so the runner and the bare loop request the same
    // block size.
    if (Runner("/instkey \"Meas 9\" /attribute big /blocksize 16777216 /targetpath " + Downloaded()) != 0)
      return state.SkipWithError("binfile failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlobBytes));
}

void BareCreateBlobAppend(benchmark::State &state) {
  if (!TheBench().Ok()) return state.SkipWithError("no test server");
  for (auto _ : state) {
    // The file read and the copy into an octet vector run inside the timed loop, so they count
    // toward this row as they would for the runner reading its source path.
    const std::string bytes = suite_testing::readFile(Downloaded());
    std::vector<CORBA::Octet> buffer(bytes.begin(), bytes.end());
    // The view wraps the vector's bytes without ownership (release false); the vector outlives it
    // within the iteration.
    ods::S_BYTE view(static_cast<CORBA::ULong>(buffer.size()), static_cast<CORBA::ULong>(buffer.size()),
                     buffer.data(), false);
    ods::Blob_var blob = TheBench().session->createBlob();
    blob->append(view);
    ods::InstanceElement_var instance = Instance("Meas", 10);
    ods::NameValueUnit value;
    value.valName = "slot";
    value.value.flag = 15;
    value.value.u.blobVal(blob.in());
    value.unit = "";
    instance->setValue(value);
    // The blob is destroyed only after setValue has attached it to the slot attribute.
    blob->destroy();
    instance->destroy();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlobBytes));
}

void RunnerBinfileattach(benchmark::State &state) {
  if (!TheBench().Ok()) return state.SkipWithError("no test server");
  for (auto _ : state) {
    // The runner is told not to open a transaction, and reads the same downloaded file the bare
    // row appends.
    if (Runner("/mode binfileattach /instkey \"Meas 10\" /attribute slot /datatype DT_BLOB /opentransaction no "
               "/sourcepath " +
               Downloaded()) != 0)
      return state.SkipWithError("binfileattach failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlobBytes));
}

void BareValueMatrixGetValue(benchmark::State &state) {
  if (!TheBench().Ok()) return state.SkipWithError("no test server");
  // The matrix is fetched, read in full from row 0 for getRowCount rows and destroyed on each
  // iteration, so its creation is timed as well as the read.
  for (auto _ : state) {
    ods::ApplElemAccess_var access = TheBench().session->getApplElemAccess();
    ods::ElemId id;
    id.aid.high = 0;
    id.aid.low = 12;
    id.iid.high = 0;
    id.iid.low = 9;
    ods::ValueMatrix_var matrix = access->getValueMatrix(id);
    // The pattern "*" selects every column of the matrix.
    ods::ColumnSequence_var columns = matrix->getColumns("*");
    const CORBA::Long rows = matrix->getRowCount();
    ods::NameValueSeqUnitSequence_var values = matrix->getValue(columns.in(), 0, rows);
    benchmark::DoNotOptimize(values->length());
    matrix->destroy();
  }
}

void RunnerValuematrix(benchmark::State &state) {
  if (!TheBench().Ok()) return state.SkipWithError("no test server");
  for (auto _ : state) {
    // The runner writes the matrix to m.atfx in the served folder on each iteration.
    if (Runner("/mode valuematrix /instkey \"Matrix 9\" /targetpath " + TheBench().folder.file("m.atfx")) != 0)
      return state.SkipWithError("valuematrix failed");
  }
}

// Fixed small iteration counts because each iteration moves 128 MiB or reads a million rows of 8
// columns.
BENCHMARK(BareBlobGet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RunnerBinfile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BareCreateBlobAppend)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RunnerBinfileattach)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BareValueMatrixGetValue)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RunnerValuematrix)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
