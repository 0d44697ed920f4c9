// fundo/tests/MemoryFixture.h - the memory manager running for one test.
//
// Handles exist only while the memory manager runs: a test that makes any
// (directly or through strings, paths, descriptors) derives from
// MemoryManagerTest, or keeps a RunningMemoryManager alive around its work.
#pragma once

#include <gtest/gtest.h>

#include "fundo/services/Services.h"

// Starts the memory manager and the services it needs; stops them again
// (the leak report of handles still allocated comes out then, and a stop
// answers no error for it).
class RunningMemoryManager {
 public:
  RunningMemoryManager() {
    for (IServiceObject *service : services_) startResult_ |= service->Start();
  }
  ~RunningMemoryManager() {
    for (int i = kCount - 1; i >= 0; --i) EXPECT_EQ(services_[i]->Stop(), mgNoErr);
  }
  RunningMemoryManager(const RunningMemoryManager &) = delete;
  RunningMemoryManager &operator=(const RunningMemoryManager &) = delete;
  MgErr StartResult() const { return startResult_; }

 private:
  static constexpr int kCount = 4;
  IServiceObject *services_[kCount] = {ThEventService(), ThMutexService(), ProtectedAtomicOperationsService(),
                                       MemoryManagerService()};
  MgErr startResult_ = mgNoErr;
};

class MemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(memory_.StartResult(), mgNoErr); }

 private:
  RunningMemoryManager memory_;
};
