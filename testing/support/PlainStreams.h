// Streams the plain way, for checking the readers' and writers' fast paths
// against: an endianizer the readers and writers must ask for every value,
// and buffers without a window, so every item goes through the buffer's
// virtual operations.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fundo/Endianizer.h"
#include "fundo/streams/BinDataStream.h"

namespace suite_testing {

// Forwards every conversion to another endianizer: readers and writers then
// ask it for each value, as they do any endianizer that is not one of the
// process-wide three.
class AskingEndianizer : public Endianizer {
 public:
  explicit AskingEndianizer(Endianizer const *inner) : inner_(inner) {}
  uint16_t Get16(void const *s) const override { return inner_->Get16(s); }
  uint32_t Get32(void const *s) const override { return inner_->Get32(s); }
  void ToNative16(void const *s, void *d) const override { inner_->ToNative16(s, d); }
  void ToNative32(void const *s, void *d) const override { inner_->ToNative32(s, d); }
  void ToNative64(void const *s, void *d) const override { inner_->ToNative64(s, d); }
  void ToNativeExt(void const *s, floatExt *d) const override { inner_->ToNativeExt(s, d); }
  void ToNative128(void const *s, void *d) const override { inner_->ToNative128(s, d); }
  void ToStored16(void const *s, void *d) const override { inner_->ToStored16(s, d); }
  void ToStored32(void const *s, void *d) const override { inner_->ToStored32(s, d); }
  void ToStored64(void const *s, void *d) const override { inner_->ToStored64(s, d); }
  void ToStoredExt(floatExt const *s, void *d) const override { inner_->ToStoredExt(s, d); }
  void ToStored128(void const *s, void *d) const override { inner_->ToStored128(s, d); }
  int32_t StoredExtSize() const override { return inner_->StoredExtSize(); }
  bool IsSwapping() const override { return inner_->IsSwapping(); }

 private:
  Endianizer const *inner_;
};

// Buffers without a window: every item goes through Reserve and GetBytes.
class PlainOutputBuf : public OutputBuf {
 public:
  void *Reserve(uint32_t n, int32_t *) override {
    bytes.resize(bytes.size() + n);
    return bytes.data() + bytes.size() - n;
  }
  uint32_t GetBytesWritten() const override { return static_cast<uint32_t>(bytes.size()); }
  bool IsOnlyCounting() const override { return false; }
  std::vector<uint8_t> bytes;
};

class PlainInputBuf : public InputBuf {
 public:
  explicit PlainInputBuf(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void const *GetBytes(uint32_t n, int32_t *err, uint32_t *got, int32_t keep) override {
    if (got) *got = 0;
    if (n > bytes_.size() - offset_) {
      if (err) *err = mgStreamShortErr;
      return nullptr;
    }
    void const *p = bytes_.data() + offset_;
    if (got) *got = n;
    if (!keep) offset_ += n;
    return p;
  }
  uint32_t GetOffset() const override { return offset_; }
  uint32_t GetSize() const override { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t offset_ = 0;
};

// Buffers that make a run of items go one item at a time: room for no more
// than eight bytes at once, and no size told ahead (nothing Remaining()).
class ItemOutputBuf : public PlainOutputBuf {
 public:
  void *Reserve(uint32_t n, int32_t *err) override {
    if (n <= 8) return PlainOutputBuf::Reserve(n, err);
    if (err) *err = mFullErr;
    return nullptr;
  }
};

class ItemInputBuf : public PlainInputBuf {
 public:
  using PlainInputBuf::PlainInputBuf;
  uint32_t GetSize() const override { return GetOffset(); }
};

}  // namespace suite_testing
