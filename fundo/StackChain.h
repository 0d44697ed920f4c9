// fundo/StackChain.h - cheap recording of the current call chain.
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

struct StackFrameInfoList {
  int32_t count = 0;
  std::unique_ptr<StackFrameInfo[]> frames;
};

class StackDecoder {
 public:
  virtual ~StackDecoder() = default;
  virtual void SetSymbolMode(int32_t mode) = 0;
  virtual std::unique_ptr<StackFrameInfoList> DecodeAll() = 0;
  // Writes "module symbol" (cut at size - 1 characters) and the offset from
  // the symbol (or from the module when no symbol is known).
  virtual bool DecodeFrame(uintptr_t address, char *buffer, int32_t size, uintptr_t *offset) = 0;
};

// Decodes through the dynamic linker's symbol tables.
class NativeStackDecoder : public StackDecoder {
 public:
  NativeStackDecoder(uintptr_t const *addresses, int32_t count);
  void SetSymbolMode(int32_t mode) override { mode_ = mode; }
  std::unique_ptr<StackFrameInfoList> DecodeAll() override;
  bool DecodeFrame(uintptr_t address, char *buffer, int32_t size, uintptr_t *offset) override;

 private:
  std::unique_ptr<uintptr_t[]> addresses_;
  int32_t count_;
  int32_t mode_ = 0;
};

FUNDO_API_END
