// The flattened-type cache under threads: readers of one list on many
// threads, with a collection running beside them, all get the same shared
// descriptors.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fundo/Endianizer.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/FlattenedTypeCache.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::kHostVersion;

// With the cache on, a cluster holding an array and a plain type are flattened once; six threads
// then read those bytes 200 times each while another thread collects dictionaries without pause.
TEST(FlatTypeCacheThreads, ReadersAndACollectionAgreeOnTheSharedDescriptors) {
  InitFlatTypeCache();
  TDEnableFlatTypeCache(true);
  TDWCluster cluster(reinterpret_cast<unsigned char const *>("threaded"));
  cluster << GetiL() << TDRArray(1, GetfD(), nullptr) << GetBoolTD();
  std::vector<TDR> types = {cluster.CheckIn(), GetuW()};
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    for (TDR const &td : types) {
      uint32_t index = 0;
      // The writer's scope ends before TakeBytes, as in every test here.
      ASSERT_EQ(FlattenTDForSaving(td, &w, &index), 0);
    }
  }
  Bytes bytes = vantrix_test::TakeBytes(buf);

  // Atomic because all six reader threads may increment it.
  std::atomic<int32_t> wrong{0};
  std::atomic<bool> reading{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
        TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
        std::vector<TDR> read;
        while (in.Remaining() > 0 && r.GetError() == 0) read.push_back(r.ConstructEltTD());
        if (read.empty() || read.back() != types[1] || read[read.size() - 2] != types[0]) ++wrong;
      }
    });
  }
  // The collector keeps running until every reader has joined, so collection overlaps every
  // reading round.
  std::thread collector([&] {
    while (reading.load()) GarbageCollectDictionaries();
  });
  for (auto &t : threads) t.join();
  reading.store(false);
  collector.join();
  EXPECT_EQ(wrong.load(), 0);

  // Global cache state is put back so later tests start without it.
  TDEnableFlatTypeCache(false);
  EmptyingTypeDictionaries();
  DestroyFlatTypeCache();
}

}  // namespace
