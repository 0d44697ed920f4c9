// Call chains, checked reads and address names.
#include "oslayer/symbols.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using oslayer::symbols::Location;

// Kept out of line so that its own return address points into the test body, and captureStack is
// expected to record that address among the frames. The empty asm after the call means the call is
// not the function's last step.
__attribute__((noinline)) int CaptureHere(void **frames, int max, void **returnAddress) {
  *returnAddress = __builtin_return_address(0);
  int n = oslayer::symbols::captureStack(frames, max);
  asm volatile("" ::: "memory");
  return n;
}

TEST(Symbols, CaptureHoldsTheCallersReturnAddress) {
  void *frames[32];
  void *intoTest = nullptr;
  int n = CaptureHere(frames, 32, &intoTest);
  ASSERT_GT(n, 2);
  bool found = false;
  for (int i = 0; i < n; ++i) found = found || frames[i] == intoTest;
  EXPECT_TRUE(found);
  // A zero capacity or a null buffer yields zero frames rather than an error.
  EXPECT_EQ(oslayer::symbols::captureStack(frames, 0), 0);
  EXPECT_EQ(oslayer::symbols::captureStack(nullptr, 4), 0);
}

TEST(Symbols, CheckedReadFailsInsteadOfFaulting) {
  uint64_t source = 0x1122334455667788u, copy = 0;
  EXPECT_TRUE(oslayer::symbols::readMemory(reinterpret_cast<uintptr_t>(&source), &copy, sizeof copy));
  EXPECT_EQ(copy, source);
  // A low address that is normally unmapped must make readMemory report false instead of crashing
  // the process.
  EXPECT_FALSE(oslayer::symbols::readMemory(0x10, &copy, sizeof copy));
  EXPECT_FALSE(oslayer::symbols::readMemory(reinterpret_cast<uintptr_t>(&source), nullptr, 8));
}

TEST(Symbols, LocateNamesModuleAndSymbol) {
  Location where;
  // One byte past the function start, so locate must map an address inside a function to the
  // enclosing symbol; the check below expects symbolAddress to be exactly that start.
  uintptr_t address = reinterpret_cast<uintptr_t>(&getpid) + 1;
  ASSERT_TRUE(oslayer::symbols::locate(address, &where));
  EXPECT_EQ(where.module.rfind("libc", 0), 0u) << where.module;
  EXPECT_NE(where.symbol.find("getpid"), std::string::npos) << where.symbol;
  EXPECT_EQ(address - where.symbolAddress, 1u);
  // moduleBase must agree with the base that locate reports for the same address.
  EXPECT_EQ(oslayer::symbols::moduleBase(address), where.moduleBase);

  // A demangled name from the stand-in layer's own library.
  ASSERT_TRUE(oslayer::symbols::locate(reinterpret_cast<uintptr_t>(&oslayer::symbols::readMemory), &where));
  EXPECT_EQ(where.module, "liboslayer.so");
  EXPECT_EQ(where.symbol, "oslayer::symbols::readMemory(unsigned long, void*, unsigned long)");
}

TEST(Symbols, HeapAndNullAreInNoModule) {
  void *heap = std::malloc(16);
  Location where;
  EXPECT_FALSE(oslayer::symbols::locate(reinterpret_cast<uintptr_t>(heap), &where));
  EXPECT_FALSE(oslayer::symbols::locate(0, &where));
  EXPECT_EQ(oslayer::symbols::moduleBase(reinterpret_cast<uintptr_t>(heap)), 0u);
  std::free(heap);
}

TEST(Symbols, LoadedModulesNameTheProgramAndItsLibraries) {
  auto modules = oslayer::symbols::loadedModules(1000);
  ASSERT_GE(modules.size(), 3u);
  // The executable is listed first, ahead of its libraries.
  EXPECT_EQ(modules[0].name, "oslayer_tests");
  bool libc = false, oslayer = false;
  for (auto const &m : modules) {
    EXPECT_FALSE(m.name.empty());
    libc = libc || m.name.rfind("libc.so", 0) == 0;
    oslayer = oslayer || m.name == "liboslayer.so";
  }
  EXPECT_TRUE(libc);
  EXPECT_TRUE(oslayer);
  // The argument caps how many modules are returned.
  EXPECT_EQ(oslayer::symbols::loadedModules(2).size(), 2u);
}

TEST(Symbols, SeamReplacesTheLookup) {
  // The replacement answers for every address, so even address 0 succeeds until the seam is
  // cleared with nullptr.
  oslayer::symbols::setLocateForTests([](uintptr_t, Location *out) {
    out->module = "stand-in";
    return true;
  });
  Location where;
  EXPECT_TRUE(oslayer::symbols::locate(0, &where));
  EXPECT_EQ(where.module, "stand-in");
  oslayer::symbols::setLocateForTests(nullptr);
  EXPECT_FALSE(oslayer::symbols::locate(0, &where));
}

}  // namespace
