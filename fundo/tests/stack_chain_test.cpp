// Recording and decoding call chains.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fundo/debug/StackChain.h"
#include "fundo/memory/MemoryManager.h"
#include "oslayer/symbols.h"

// Outside the anonymous namespace: the test program exports it (-rdynamic),
// so the dynamic linker's tables can name it.
__attribute__((noinline)) int32_t RecordingFunctionForDecode(StackChainFS<16> *chain) {
  // Record(0) starts the chain inside this function, so frame 0 is an address within it. The test
  // at the end decodes that address back to this function's name.
  int32_t n = chain->Record(0);
  // The empty asm with a memory clobber leaves work after the call, so the compiler cannot turn
  // the call into a jump that drops this frame.
  asm volatile("" ::: "memory");
  return n;
}

namespace {

// Two chains are recorded from the same function with different skip counts and then compared
// frame by frame.
struct TwoChains {
  StackChainFS<16> skip0, skip1;
};

__attribute__((noinline)) void RecordBoth(TwoChains *out) {
  // The two Record calls sit at different places in RecordBoth, so their frame 0 entries differ.
  // Only the caller frames are expected to line up.
  out->skip0.Record(0);
  out->skip1.Record(1);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void CallRecordBoth(TwoChains *out) {
  RecordBoth(out);
  asm volatile("" ::: "memory");
}

TEST(StackChain, SkipCountsFramesFromTheCaller) {
  TwoChains chains;
  CallRecordBoth(&chains);
  // With skip 0 there is at least one frame each for RecordBoth, CallRecordBoth and the test body;
  // skip 1 drops the first of these.
  ASSERT_GE(chains.skip0.Count(), 3);
  ASSERT_GE(chains.skip1.Count(), 2);
  // Skip 0 starts inside RecordBoth; skip 1 starts in its caller.
  uintptr_t inside = chains.skip0.Frames()[0];
  uintptr_t start = reinterpret_cast<uintptr_t>(&RecordBoth);
  EXPECT_GT(inside, start);
  // This is a loose bound that only checks the recorded address falls just after RecordBoth's
  // start, inside that function.
  EXPECT_LT(inside - start, 4096u);
  // Skip 1 drops RecordBoth's own frame, so each skip1 entry equals the skip0 entry one position
  // further in.
  EXPECT_EQ(chains.skip1.Frames()[0], chains.skip0.Frames()[1]);
  EXPECT_EQ(chains.skip1.Frames()[1], chains.skip0.Frames()[2]);
}

__attribute__((noinline)) int32_t RecordDeep(int depth, StackChainFS<16> *chain) {
  // Recording happens only at depth 0, so the stack holds depth+1 RecordDeep frames below the
  // test.
  int32_t n = depth == 0 ? chain->Record(0) : RecordDeep(depth - 1, chain);
  asm volatile("" ::: "memory");
  return n;
}

TEST(StackChain, DeepChainKeepsTheInnermost16) {
  StackChainFS<16> chain;
  // 31 RecordDeep frames plus their callers exceed the 16 slots. Record returns the number kept,
  // 16, and keeps the innermost frames.
  EXPECT_EQ(RecordDeep(30, &chain), 16);
  EXPECT_EQ(chain.Count(), 16);
  EXPECT_EQ(chain.Capacity(), 16);
  // The recursion returns to the same place fifteen times over.
  for (int i = 2; i < 16; ++i) EXPECT_EQ(chain.Frames()[i], chain.Frames()[1]);
}

TEST(StackChain, WalkFromAFrameStopsAtAnUnreadableFrame) {
  // Hand-made frames: {saved frame pointer, return address}.
  uintptr_t outer[2] = {0x10, 0x2222};  // 0x10 cannot be read
  // inner's saved frame pointer points at outer, so the walk goes inner, then outer, then stops
  // because outer's saved pointer 0x10 cannot be read.
  uintptr_t inner[2] = {reinterpret_cast<uintptr_t>(outer), 0x1111};
  struct Case {
    const char *name;
    void *frame;
    void *pc;
    int32_t skip;
    std::vector<uintptr_t> frames;
  };
  // A non-null pc is recorded before the return addresses, and skip counts it as a frame. So skip
  // 1 drops only 0x9999, and skip 2 leaves just 0x2222. A start frame that itself cannot be read
  // records nothing.
  const Case cases[] = {
      {"two frames", inner, nullptr, 0, {0x1111, 0x2222}},
      {"pc first", inner, reinterpret_cast<void *>(0x9999), 0, {0x9999, 0x1111, 0x2222}},
      {"pc skipped", inner, reinterpret_cast<void *>(0x9999), 1, {0x1111, 0x2222}},
      {"skip 2 with pc", inner, reinterpret_cast<void *>(0x9999), 2, {0x2222}},
      {"corrupt start", reinterpret_cast<void *>(0x10), nullptr, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StackChainFS<16> chain;
    // RecordFrom returns the number of frames kept, which must also equal Count.
    EXPECT_EQ(chain.RecordFrom(c.frame, c.pc, c.skip), static_cast<int32_t>(c.frames.size()));
    std::vector<uintptr_t> got(chain.Frames(), chain.Frames() + chain.Count());
    EXPECT_EQ(got, c.frames);
  }
}

TEST(StackChain, CopyCopiesCountAndEntries) {
  StackChainFS<16> chain;
  chain.Record(0);
  StackChainFS<16> copy = chain;
  EXPECT_EQ(copy.Count(), chain.Count());
  // All 16 slots are compared, including those past Count, so the copy must reproduce the whole
  // array.
  EXPECT_EQ(std::memcmp(copy.Frames(), chain.Frames(), sizeof(uintptr_t) * 16), 0);
}

TEST(StackDecoder, NamesModuleAndSymbol) {
  uintptr_t address = reinterpret_cast<uintptr_t>(&getpid) + 1;
  NativeStackDecoder decoder(&address, 1);
  decoder.SetSymbolMode(2);
  char name[256];
  // The offset is preset to 99 so the test can see that DecodeFrame overwrites it.
  uintptr_t offset = 99;
  ASSERT_TRUE(decoder.DecodeFrame(address, name, sizeof name, &offset));
  std::string text = name;
  // Calling rfind with position 0 and expecting 0 is a starts-with check on the module name.
  EXPECT_EQ(text.rfind("libc", 0), 0u) << text;
  EXPECT_NE(text.find("getpid"), std::string::npos) << text;
  EXPECT_EQ(offset, 1u);
}

TEST(StackDecoder, AddressOutsideEveryModuleIsUnknown) {
  // Neither a heap block nor address 0 lies in any loaded module.
  void *heap = std::malloc(16);
  uintptr_t addresses[2] = {reinterpret_cast<uintptr_t>(heap), 0};
  NativeStackDecoder decoder(addresses, 2);
  auto list = decoder.DecodeAll();
  ASSERT_EQ(list->count, 2);
  for (int i = 0; i < 2; ++i) {
    // Frames that cannot be named still appear in the list, with the placeholder name, a zero
    // offset and their own address.
    EXPECT_STREQ(list->frames[i].name, "<unknown> <unknown>");
    EXPECT_EQ(list->frames[i].offset, 0u);
    EXPECT_EQ(list->frames[i].address, addresses[i]);
  }
  std::free(heap);
}

TEST(StackDecoder, NameIsCutToTheBuffer) {
  uintptr_t address = 0;
  NativeStackDecoder decoder(&address, 1);
  // With a 6-byte buffer, "<unknown>" is cut to five characters plus the NUL.
  char name[6];
  uintptr_t offset;
  decoder.DecodeFrame(0, name, sizeof name, &offset);
  EXPECT_STREQ(name, "<unkn");
}

TEST(StackDecoder, ChainDecodesEveryFrame) {
  StackChainFS<16> chain;
  chain.Record(0);
  // FrameDecoder builds a decoder over the recorded frames, and DecodeAll keeps them in recording
  // order.
  auto list = chain.FrameDecoder()->DecodeAll();
  EXPECT_EQ(list->count, chain.Count());
  for (int i = 0; i < list->count; ++i) EXPECT_EQ(list->frames[i].address, chain.Frames()[i]);
}

// Builds a decoder over the single address held in the parameter. It uses EXPECT rather than
// ASSERT because ASSERT cannot return a value from a non-void function.
std::string Decode(int32_t mode, uintptr_t address, uintptr_t *offset) {
  NativeStackDecoder decoder(&address, 1);
  decoder.SetSymbolMode(mode);
  char name[256];
  EXPECT_TRUE(decoder.DecodeFrame(address, name, sizeof name, offset));
  return name;
}

TEST(StackDecoder, AFunctionRecordingWithSkip0DecodesToItself) {
  StackChainFS<16> chain;
  ASSERT_GT(RecordingFunctionForDecode(&chain), 0);
  std::unique_ptr<StackDecoder> decoder = chain.FrameDecoder();
  decoder->SetSymbolMode(2);
  auto list = decoder->DecodeAll();
  ASSERT_GT(list->count, 0);
  // The name has the form "module symbol": here the module is the test program and the symbol is
  // the demangled signature.
  EXPECT_STREQ(list->frames[0].name, "fundo_tests RecordingFunctionForDecode(StackChainFS<16>*)");
  EXPECT_GT(list->frames[0].offset, 0u);
  // Address minus offset gives the function's start, so the offset is measured from the symbol,
  // not from the module.
  EXPECT_EQ(list->frames[0].address - list->frames[0].offset,
            reinterpret_cast<uintptr_t>(&RecordingFunctionForDecode));
}

TEST(StackDecoder, SymbolModes) {
  uintptr_t address = reinterpret_cast<uintptr_t>(&getpid) + 1;
  struct Case {
    int32_t mode;
    const char *module;  // prefix of the module name
    const char *symbol;
    uintptr_t offset;
  };
  const Case cases[] = {
      {0, "<unknown>", "<unknown>", 0},  // no names at all
      {1, "libc", "<unknown>", 0},       // module names only
      {2, "libc", "getpid", 1},          // module and symbol, offset from the symbol
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    uintptr_t offset = 99;
    std::string text = Decode(c.mode, address, &offset);
    EXPECT_EQ(text.rfind(c.module, 0), 0u) << text;
    // The symbol is searched for only after the first space, so text in the module name cannot
    // satisfy the check.
    EXPECT_NE(text.substr(text.find(' ') + 1).find(c.symbol), std::string::npos) << text;
    EXPECT_EQ(offset, c.offset);
  }
}

TEST(StackDecoder, Mode2NamesFunctionsOfTheCoreLibrary) {
  uintptr_t offset = 0;
  std::string text = Decode(2, reinterpret_cast<uintptr_t>(&DSNewHandle) + 2, &offset);
  // Unlike the shared-core test, the module part here is the test program itself.
  EXPECT_EQ(text, "fundo_tests DSNewHandle(unsigned int)");
  EXPECT_EQ(offset, 2u);
}

TEST(StackDecoder, ModuleTableServesWhatTheLookupCannotName) {
  // With the symbol lookup stubbed to always fail, names come only from the module table: the
  // module is known, the symbol is "<unknown>", and the offset is measured from the module base.
  oslayer::symbols::setLocateForTests([](uintptr_t, oslayer::symbols::Location *) { return false; });
  uintptr_t address = reinterpret_cast<uintptr_t>(&getpid) + 1;
  uintptr_t base = oslayer::symbols::moduleBase(address);
  ASSERT_NE(base, 0u);
  for (int32_t mode : {1, 2}) {
    uintptr_t offset = 0;
    std::string text = Decode(mode, address, &offset);
    EXPECT_EQ(text.rfind("libc", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.find(' ') + 1), "<unknown>");
    EXPECT_EQ(offset, address - base);
  }
  uintptr_t offset = 5;
  // An address in no module gives the placeholder for both parts and resets the offset from 5 to
  // 0.
  EXPECT_EQ(Decode(1, 0x10, &offset), "<unknown> <unknown>");
  EXPECT_EQ(offset, 0u);
  // Clears the stub so later tests use the real lookup again.
  oslayer::symbols::setLocateForTests(nullptr);
}

// Decodes only addresses below a limit.
class PickyDecoder : public StackDecoderImp {
 public:
  using StackDecoderImp::StackDecoderImp;
  void SetSymbolMode(int32_t) override {}
  // Decodes addresses below 100 as "m <address>", using the address as its own offset, and fails
  // for every other address.
  bool DecodeFrame(uintptr_t address, char *buffer, int32_t size, uintptr_t *offset) override {
    if (address >= 100) return false;
    std::snprintf(buffer, static_cast<size_t>(size), "m %d", static_cast<int>(address));
    *offset = address;
    return true;
  }
};

TEST(StackDecoder, DecodeAllKeepsOnlyFramesThatDecode) {
  const uintptr_t addresses[4] = {1, 200, 3, 400};
  PickyDecoder decoder(addresses, 4);
  // DecodeAll drops frames whose decode fails. Of 1, 200, 3 and 400 only 1 and 3 remain, while
  // capacity stays at the input count of 4.
  auto list = decoder.DecodeAll();
  EXPECT_EQ(list->capacity, 4);
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(list->frames[0].name, "m 1");
  EXPECT_STREQ(list->frames[1].name, "m 3");
  EXPECT_EQ(list->frames[1].address, 3u);
}

}  // namespace
