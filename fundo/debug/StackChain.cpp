// fundo/debug/StackChain.cpp - recording and decoding call chains.
#include "fundo/debug/StackChain.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "oslayer/symbols.h"

namespace {

constexpr int kMaxUnwind = 256;
constexpr char kUnknown[] = "<unknown>";

// The loaded modules as first seen by a decode that found no module
// information: name (cut to 255 characters) and base.
struct ModuleTableEntry {
  char name[256];
  uintptr_t base;
};

std::vector<ModuleTableEntry> &ModuleTable() {
  static std::vector<ModuleTableEntry> *table = new std::vector<ModuleTableEntry>;  // never destroyed
  static std::once_flag filled;
  std::call_once(filled, [] {
    for (const oslayer::symbols::Module &m : oslayer::symbols::loadedModules(kStackModuleTableMax)) {
      ModuleTableEntry entry{};
      std::snprintf(entry.name, sizeof entry.name, "%s", m.name.c_str());
      entry.base = m.base;
      table->push_back(entry);
    }
  });
  return *table;
}

}  // namespace

__attribute__((noinline)) int32_t StackChain::Record(int32_t skip) {
  if (skip < 0) skip = 0;
  void *raw[kMaxUnwind];
  int wanted = Capacity() + skip + 4;
  if (wanted > kMaxUnwind) wanted = kMaxUnwind;
  int got = oslayer::symbols::captureStack(raw, wanted);
  // The unwinder's own frames (and those of any wrapper around it) come
  // first; the chain proper starts at the return address into our caller.
  void *caller = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < got; ++i) {
    if (raw[i] == caller) {
      first = i;
      break;
    }
  }
  uintptr_t *frames = Frames();
  int32_t n = 0;
  for (int i = first + skip; i < got && n < Capacity(); ++i) frames[n++] = reinterpret_cast<uintptr_t>(raw[i]);
  count_ = n;
  asm volatile("" ::: "memory");  // keeps this a real frame (no tail call)
  return n;
}

__attribute__((noinline)) int32_t StackChain::RecordFrom(void *frame, void *pc, int32_t skip) {
  if (skip < 0) skip = 0;
  uintptr_t *frames = Frames();
  int32_t n = 0;
  if (pc) {
    if (skip > 0)
      --skip;
    else
      frames[n++] = reinterpret_cast<uintptr_t>(pc);
  }
  uintptr_t at = frame ? reinterpret_cast<uintptr_t>(frame) : reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  while (n < Capacity()) {
    uintptr_t link[2];  // saved frame pointer, return address
    if (!oslayer::symbols::readMemory(at, link, sizeof link)) break;
    if (skip > 0)
      --skip;
    else
      frames[n++] = link[1];
    if (link[0] == 0) break;
    at = link[0];
  }
  count_ = n;
  asm volatile("" ::: "memory");
  return n;
}

std::unique_ptr<StackDecoder> StackChain::FrameDecoder() const {
  return std::make_unique<NativeStackDecoder>(Frames(), count_);
}

StackDecoderImp::StackDecoderImp(uintptr_t const *addresses, int32_t count)
    : addresses_(new uintptr_t[count > 0 ? count : 1]), count_(count > 0 ? count : 0) {
  for (int32_t i = 0; i < count_; ++i) addresses_[i] = addresses[i];
}

std::unique_ptr<StackFrameInfoList> StackDecoderImp::DecodeAll() {
  auto list = std::make_unique<StackFrameInfoList>();
  list->capacity = count_;
  list->frames.reset(new StackFrameInfo[count_ > 0 ? count_ : 1]);
  for (int32_t i = 0; i < count_; ++i) {
    StackFrameInfo &info = list->frames[list->count];
    info.address = addresses_[i];
    if (DecodeFrame(addresses_[i], info.name, sizeof info.name, &info.offset)) ++list->count;
  }
  return list;
}

bool NativeStackDecoder::DecodeFrame(uintptr_t address, char *buffer, int32_t size, uintptr_t *offset) {
  // What each mode may ask: 0 only module bases; 1 also module information
  // and the list of loaded modules; 2 also symbols.
  const bool moduleInfo = Mode() == 1 || Mode() == 2;
  const bool symbols = Mode() == 2;
  std::string module = kUnknown;
  std::string symbol = kUnknown;
  uintptr_t off = 0;
  oslayer::symbols::Location where;
  if (moduleInfo && oslayer::symbols::locate(address, &where)) {
    module = where.module;
    if (symbols && !where.symbol.empty()) {
      symbol = where.symbol;
      off = address - where.symbolAddress;
    }
  } else if (moduleInfo) {
    uintptr_t base = oslayer::symbols::moduleBase(address);
    for (const ModuleTableEntry &entry : ModuleTable()) {
      if (base != 0 && entry.base == base) {
        module = entry.name;
        off = address - base;
        break;
      }
    }
  }
  if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s %s", module.c_str(), symbol.c_str());
  if (offset) *offset = off;
  return true;
}
