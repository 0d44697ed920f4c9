// fundo/debug/StackChain.h - cheap recording of the current call chain.
//
// A chain keeps return addresses, innermost first; a decoder turns them into
// "module symbol" names and offsets later, when someone wants to read them
// (a debug-stream clash report, an exception report).
#pragma once

#include <cstdint>
#include <memory>

#include "fundo/Export.h"

FUNDO_API_BEGIN

class StackDecoder;

class StackChain {
 public:
  virtual ~StackChain() = default;
  // Records the return addresses of the calling code; skip 0 starts with the
  // return address into the function that called Record. Returns the count.
  virtual int32_t Record(int32_t skip);
  // The same starting from a given frame pointer (NULL: the caller's frame);
  // a non-NULL pc counts as the first frame. Unreadable frames end the walk.
  virtual int32_t RecordFrom(void *frame, void *pc, int32_t skip);
  virtual std::unique_ptr<StackDecoder> FrameDecoder() const;
  virtual uintptr_t *Frames() = 0;
  virtual uintptr_t const *Frames() const = 0;
  virtual int32_t Capacity() const = 0;

  int32_t Count() const { return count_; }

 protected:
  int32_t count_ = 0;
};

template <int N>
class StackChainFS : public StackChain {
 public:
  StackChainFS() = default;
  StackChainFS(const StackChainFS &other) = default;
  StackChainFS &operator=(const StackChainFS &other) = default;

  uintptr_t *Frames() override { return frames_; }
  uintptr_t const *Frames() const override { return frames_; }
  int32_t Capacity() const override { return N; }

 private:
  uintptr_t frames_[N] = {};
};

// One decoded frame.
struct StackFrameInfo {
  uintptr_t address;
  char name[256];  // "module symbol"
  uintptr_t offset;
};

// Holds as many frames as the decoder has addresses; count says how many decoded.
struct StackFrameInfoList {
  int32_t count = 0;
  int32_t capacity = 0;
  std::unique_ptr<StackFrameInfo[]> frames;
};

class StackDecoder {
 public:
  virtual ~StackDecoder() = default;
  // 0: no names ("<unknown> <unknown>"); 1: module names only, the offset from
  // the module when only the module table knows it; 2: module and symbol
  // names with the offset from the symbol (what the clash dump uses).
  virtual void SetSymbolMode(int32_t mode) = 0;
  virtual std::unique_ptr<StackFrameInfoList> DecodeAll() = 0;
  // Writes "module symbol" (cut at size - 1 characters) and the offset.
  virtual bool DecodeFrame(uintptr_t address, char *buffer, int32_t size, uintptr_t *offset) = 0;
};

// The recorded addresses and the symbol mode; decodes them all in order,
// keeping the frames that decode.
class StackDecoderImp : public StackDecoder {
 public:
  StackDecoderImp(uintptr_t const *addresses, int32_t count);
  std::unique_ptr<StackFrameInfoList> DecodeAll() override;

 protected:
  int32_t Mode() const { return mode_; }
  int32_t mode_ = 0;

 private:
  std::unique_ptr<uintptr_t[]> addresses_;
  int32_t count_;
};

// Names addresses through the stand-in layer's symbol facility (the dynamic
// linker's tables), with a table of the loaded modules as the fallback.
class NativeStackDecoder : public StackDecoderImp {
 public:
  using StackDecoderImp::StackDecoderImp;
  void SetSymbolMode(int32_t mode) override { mode_ = mode; }
  bool DecodeFrame(uintptr_t address, char *buffer, int32_t size, uintptr_t *offset) override;
};

// The module table of the fallback: made once per process, at most this many.
constexpr int32_t kStackModuleTableMax = 1000;

FUNDO_API_END
