// A host linked with the shared core loads another module of the suite that
// links it too: both must see one runtime, not two copies of its state.
#include <gtest/gtest.h>

#include "fundo/debug/StackChain.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/services/Services.h"
#include "oslayer/module.h"
#include "testing/support/DebugCapture.h"

namespace {

// Each test gets a freshly loaded probe module in SetUp and unloads it in TearDown. If loading
// fails, ASSERT_NE ends the test there and prints the loader's error text, so test bodies only run
// with module_ set.
class SharedSingletons : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module_ = oslayer::module::load(SINGLETON_PROBE_PATH, &error);
    ASSERT_NE(module_, nullptr) << error;
  }
  void TearDown() override {
    if (module_) oslayer::module::unload(module_);
  }
  template <class Fn>
  Fn *Entry(const char *name) {
    // Looks up an exported name in the probe module and casts it to the requested function type. A
    // name that is not found comes back null, which every caller checks before calling.
    return reinterpret_cast<Fn *>(oslayer::module::symbol(module_, name));
  }
  void *module_ = nullptr;
};

TEST_F(SharedSingletons, AModuleSeesTheHostsServiceObjects) {
  auto *probe = Entry<void *()>("ProbeDebugStreamService");
  ASSERT_NE(probe, nullptr);
  // The check is pointer identity, not equal contents: the object the probe module sees must be
  // the very object the host holds.
  EXPECT_EQ(probe(), static_cast<void *>(DebugStreamService()));
}

TEST_F(SharedSingletons, AModulesDiagnosticsReachTheHostsObservers) {
  auto *report = Entry<void(const char *)>("ProbeReport");
  ASSERT_NE(report, nullptr);
  // The capture is created in the host before the probe reports, so the message raised inside the
  // other module has to reach an observer registered from this side.
  DebugCapture capture;
  report("said by the probe module");
  EXPECT_TRUE(capture.Contains(1, "said by the probe module"));
}

TEST(SharedCore, StackDecoderNamesFunctionsOfTheCoreModule) {
  // Adding 1 puts the address one byte into DSNewHandle, so decoding must find the enclosing
  // function and report an offset of 1.
  uintptr_t address = reinterpret_cast<uintptr_t>(&DSNewHandle) + 1;
  NativeStackDecoder decoder(&address, 1);
  decoder.SetSymbolMode(2);
  char name[256];
  uintptr_t offset = 0;
  ASSERT_TRUE(decoder.DecodeFrame(address, name, sizeof name, &offset));
  // The module part names the shared core library rather than the test program, which shows the
  // host and the probe resolve into the same loaded copy.
  EXPECT_STREQ(name, "libfundo_SH_19_0.so DSNewHandle(unsigned int)");
  EXPECT_EQ(offset, 1u);
}

}  // namespace
