// fundo/streams/BinDataStream.h - binary readers and writers over byte buffers.
//
// The type library's data streams derive from BinDataReader/BinDataWriter and
// call their operations by slot position, so the order of the virtual
// operations below is fixed. Every value passes through the stream's
// endianizer. A reader or writer records its first error and, from then on,
// reads and writes nothing: a caller may test the error once after a run of
// operations.
//
// Error codes: 74 when the input ends before a value or a count names more
// bytes than are left, 116 for a negative length, 2 when memory runs out, 1
// for a bad argument.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "fundo/Endianizer.h"
#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class PathRef;

constexpr MgErr mgStreamShortErr = 74;
constexpr MgErr mgStreamMalformedErr = 116;

// Whether n (at least 1) bytes from next fit before end. Asked as "next + n
// <= end" rather than "end - next >= n": the sum is then also the window's
// new start, and the item loops that inline this run in fewer instructions
// and keep their speed wherever the compiler happens to place them. A window
// lies within the address space, so the sum cannot wrap.
__attribute__((visibility("hidden"))) inline bool FitsInWindow(void const *next, void const *end, uint32_t n) {
  return reinterpret_cast<uintptr_t>(next) + n <= reinterpret_cast<uintptr_t>(end) && n != 0;
}

// The small byte moves of the string items, inline so that the items' usual
// path makes no call to the runtime library.
namespace fundo_streams {

// Zero bytes that bring `total` to a multiple of `alignment` (0 below 2).
__attribute__((visibility("hidden"))) inline uint32_t PadFor(uint32_t total, uint32_t alignment) {
  if (alignment < 2) return 0;
  // Strings are padded to 2 or 4 bytes: a mask answers those without the
  // two divisions, and the same.
  if ((alignment & (alignment - 1)) == 0) return (0u - total) & (alignment - 1);
  return (alignment - total % alignment) % alignment;
}

// Copies a few bytes: counted strings in streams are mostly short.
//
// A string made just before it is written still sits in the store buffer as
// the pieces its maker stored, and compilers store a short string as a head
// and an overlapping tail of 8 bytes. A load that needs bytes of two pieces
// waits until both have reached the cache, so from 9 to 24 bytes the tail is
// read as those 8 bytes and the head only up to where the tail starts: each
// load then finds all its bytes in one piece.
__attribute__((visibility("hidden"))) inline void CopyShort(uint8_t *to, void const *from, uint32_t n) {
  auto const *b = static_cast<uint8_t const *>(from);
  if (n > 8 && n <= 24) {
    uint32_t head = n - 8;
    uint64_t tail;
    std::memcpy(&tail, b + head, 8);
    // Kept a load of its own: joined with the head's last load into one
    // wider load, it would again need bytes of two pieces.
    asm("" : "+r"(tail));
    if (head >= 8) {
      uint64_t first, second;
      std::memcpy(&first, b, 8);
      std::memcpy(&second, b + head - 8, 8);
      std::memcpy(to, &first, 8);
      std::memcpy(to + head - 8, &second, 8);
    } else if (head >= 4) {
      uint32_t first, second;
      std::memcpy(&first, b, 4);
      std::memcpy(&second, b + head - 4, 4);
      std::memcpy(to, &first, 4);
      std::memcpy(to + head - 4, &second, 4);
    } else {
      for (uint32_t i = 0; i < head; ++i) to[i] = b[i];
    }
    std::memcpy(to + head, &tail, 8);
  } else if (n > 24 && n <= 32) {
    uint8_t first[16], last[16];
    std::memcpy(first, b, 16);
    std::memcpy(last, b + n - 16, 16);
    std::memcpy(to, first, 16);
    std::memcpy(to + n - 16, last, 16);
  } else if (n == 8) {
    uint64_t word;
    std::memcpy(&word, b, 8);
    std::memcpy(to, &word, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t first, last;
    std::memcpy(&first, b, 4);
    std::memcpy(&last, b + n - 4, 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + n - 4, &last, 4);
  } else if (n < 4) {
    for (uint32_t i = 0; i < n; ++i) to[i] = b[i];
  } else {
    std::memcpy(to, b, n);
  }
}

// Zeroes the padding after a Pascal string, mostly a byte or none.
__attribute__((visibility("hidden"))) inline void ZeroShort(uint8_t *to, uint32_t n) {
  if (n == 0) return;
  if (n == 1) {
    to[0] = 0;
  } else if (n < 4) {
    uint16_t const zero = 0;
    std::memcpy(to, &zero, 2);
    std::memcpy(to + n - 2, &zero, 2);
  } else if (n <= 8) {
    uint32_t const zero = 0;
    std::memcpy(to, &zero, 4);
    std::memcpy(to + n - 4, &zero, 4);
  } else {
    std::memset(to, 0, n);
  }
}

}  // namespace fundo_streams

// A buffer may expose a window of bytes it has at hand (next_ up to end_):
// the readers and writers take small items from it directly, without a
// virtual call per item, and go through the virtual operations only when the
// window is empty or too short. A buffer without a window leaves both NULL.
class InputBuf {
 public:
  // A pointer to the next n bytes, or NULL with *err set (74 when fewer are
  // left). keep 1 leaves the position, 0 moves past the bytes.
  virtual void const *GetBytes(uint32_t n, int32_t *err, uint32_t *got, int32_t keep) = 0;  // 0
  virtual uint32_t GetOffset() const = 0;                                                     // 1
  virtual uint32_t GetSize() const = 0;                                                       // 2
  virtual ~InputBuf() = default;
  uint32_t Remaining() const { return GetSize() - GetOffset(); }
  // Whether the window holds the next n (at least 1) bytes; then
  // PassInWindow moves past them and answers where they are. When it holds
  // fewer, GetBytes takes them or tells why not.
  bool WindowHolds(uint32_t n) const { return FitsInWindow(next_, end_, n); }
  uint8_t const *PassInWindow(uint32_t n) {
    uint8_t const *p = next_;
    next_ += n;
    return p;
  }

 protected:
  uint8_t const *next_ = nullptr;
  uint8_t const *end_ = nullptr;
};

class OutputBuf {
 public:
  virtual ~OutputBuf() = default;                              // 0
  // Room for n more bytes, or NULL with *err set.
  virtual void *Reserve(uint32_t n, int32_t *err) = 0;         // 1
  virtual uint32_t GetBytesWritten() const = 0;                // 2
  virtual bool IsOnlyCounting() const = 0;                     // 3
  // Whether the window has room for n (at least 1) more bytes; then
  // PassInWindow takes it and answers where it is. When it has less,
  // Reserve grows the buffer or tells why not.
  bool WindowHolds(uint32_t n) const { return FitsInWindow(next_, end_, n); }
  uint8_t *PassInWindow(uint32_t n) {
    uint8_t *p = next_;
    next_ += n;
    return p;
  }

 protected:
  uint8_t *next_ = nullptr;
  uint8_t *end_ = nullptr;
};

// Reads from bytes the caller keeps alive; its window is all of them.
class MemInputBuf : public InputBuf {
 public:
  MemInputBuf(void const *data, uint32_t size) { Set(static_cast<uint8_t const *>(data), size); }
  void const *GetBytes(uint32_t n, int32_t *err, uint32_t *got, int32_t keep) override;
  uint32_t GetOffset() const override { return data_ ? static_cast<uint32_t>(next_ - data_) : nullOffset_; }
  uint32_t GetSize() const override { return size_; }

 protected:
  MemInputBuf() = default;
  void Set(uint8_t const *data, uint32_t size) {
    data_ = data;
    size_ = size;
    next_ = data;
    end_ = data ? data + size : nullptr;
  }
  uint8_t const *data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t nullOffset_ = 0;  // the position without bytes (no window then)
};

// Reads the characters of a counted-string handle; the handle stays the
// caller's and must outlive the buffer.
class LStrInputBuf : public MemInputBuf {
 public:
  explicit LStrInputBuf(LStr **&handle);
};

// Collects the bytes for a memory handle, sized to them when asked for; its
// window is the room left. Until the handle is first asked for, the bytes
// grow in a plain block that the thread reuses for its next buffer (the
// handle is then made once, at its final size: no block moves as it grows
// or when it is trimmed, and no fresh pages are touched each time); from
// then on they go straight into the handle, which grows as needed.
class HandleOutputBuf : public OutputBuf {
 public:
  explicit HandleOutputBuf(uint32_t initialSize = 0);
  ~HandleOutputBuf() override;
  HandleOutputBuf(const HandleOutputBuf &) = delete;
  HandleOutputBuf &operator=(const HandleOutputBuf &) = delete;
  void *Reserve(uint32_t n, int32_t *err) override;
  uint32_t GetBytesWritten() const override { return static_cast<uint32_t>(next_ - first_); }
  bool IsOnlyCounting() const override { return false; }
  // The handle, sized to the bytes written. detach 1 hands it to the caller;
  // otherwise the buffer keeps it and frees it when destroyed.
  UHandle GetHandle(int32_t detach);

 protected:
  virtual uint32_t HeaderSize() const { return 0; }
  virtual void Finish() {}
  // Points the window at the handle, or at the plain block before there is
  // a handle (after either was made or moved).
  void SetWindow(uint32_t written);
  UHandle handle_ = nullptr;
  uint32_t capacity_ = 0;  // of the handle, or of the plain block before it
  uint32_t initial_ = 0;
  uint8_t *first_ = nullptr;  // the first byte written (after the header)

 private:
  // used: the bytes the plain block holds (header room first).
  __attribute__((visibility("hidden"))) bool GrowPlain(uint32_t used, uint32_t need);
  __attribute__((visibility("hidden"))) void ReleasePlain();
  // Hands the plain block to a new handle of this size; NULL when it cannot.
  __attribute__((visibility("hidden"))) UHandle AdoptPlain(uint32_t size);
  uint8_t *plain_ = nullptr;  // the block the bytes (header room first) go to before the handle
};

// The same, as a counted string: the handle's count is the bytes written.
class LStrOutputBuf : public HandleOutputBuf {
 public:
  explicit LStrOutputBuf(uint32_t initialSize = 0) : HandleOutputBuf(initialSize) {}
  LStrHandle GetHandle(int32_t detach) {
    return reinterpret_cast<LStrHandle>(HandleOutputBuf::GetHandle(detach));
  }

 protected:
  uint32_t HeaderSize() const override { return sizeof(int32_t); }
  void Finish() override;
};

// Counts the bytes that would be written, storing none of them.
class PreflightOutputBuf : public OutputBuf {
 public:
  void *Reserve(uint32_t n, int32_t *err) override;
  uint32_t GetBytesWritten() const override { return written_; }
  bool IsOnlyCounting() const override { return true; }
  ~PreflightOutputBuf() override;

 private:
  uint32_t written_ = 0;
  uint8_t *scratch_ = nullptr;
  uint32_t scratchSize_ = 0;
};

class BinDataReader {
 public:
  BinDataReader(InputBuf *buffer, Endianizer const *endianizer);
  BinDataReader(const BinDataReader &) = delete;
  BinDataReader &operator=(const BinDataReader &) = delete;

  // Skips to the next multiple of `alignment` from the buffer's start.
  virtual void Align(uint32_t alignment);                        // 0
  virtual InputBuf *GetBuffer();                                 // 1
  FUNDO_INLINE_EXPORT virtual int32_t GetError() { return error_; }  // 2
  // The number items are defined inline below, yet callers built when they
  // were out of line link to them by name: marked as exports, so that every
  // compiler keeps them visible (clang would hide an inline member), in the
  // core and in a library that emits a copy for a stream class of its own.
  FUNDO_API virtual int8_t ReadI8();                             // 3
  FUNDO_API virtual uint8_t ReadU8();                            // 4
  FUNDO_API virtual int16_t ReadI16();                           // 5
  FUNDO_API virtual uint16_t ReadU16();                          // 6
  FUNDO_API virtual int32_t ReadI32();                           // 7
  FUNDO_API virtual uint32_t ReadU32();                          // 8
  FUNDO_API virtual int64_t ReadI64();                           // 9
  FUNDO_API virtual uint64_t ReadU64();                          // 10
  // Four characters in stream order, kept in memory order.
  virtual uint32_t Read4Char();                                  // 11
  FUNDO_API virtual float ReadF32();                             // 12
  FUNDO_API virtual double ReadF64();                            // 13
  virtual floatExt ReadFX();                                     // 14
  virtual unsigned char ReadBool();                              // 15
  // A new path the caller destroys, NULL on error.
  virtual PathRef *ReadPath();                                   // 16
  // `out` holds 256 bytes; an empty string on error.
  FUNDO_INLINE_EXPORT virtual void ReadPStr(unsigned char *out, uint32_t alignment);  // 17
  virtual void ReadPStrAsNarrow(std::string *out, uint32_t alignment);          // 18
  FUNDO_INLINE_EXPORT virtual void ReadLStrAsNarrow(std::string *out);                // 19
  // A new counted-string handle the caller disposes, NULL on error.
  virtual LStrHandle ReadLStr();                                                // 20
  virtual void ReadBytes(void *out, uint32_t n);                                // 21
  virtual void Skip(uint32_t n);                                                // 22
  virtual ~BinDataReader();                                                     // 23

  // Keeps the first error.
  void SetError(int32_t error);
  Endianizer const *GetEndianizer() const { return endianizer_; }

  // The byte orders of the process-wide endianizers, done here without a
  // virtual call per value; any other endianizer is asked each time.
  enum class ByteOrder : uint8_t { kAsked, kSwapped, kKept };
  static ByteOrder OrderOf(Endianizer const *endianizer);

 protected:
  // n bytes from the input, or NULL with the error recorded.
  uint8_t const *Take(uint32_t n) {
    InputBuf *open = open_;
    if (open->WindowHolds(n)) [[likely]]
      return open->PassInWindow(n);
    return TakeSlow(n);
  }
  uint8_t const *TakeSlow(uint32_t n);
  // An item of n bytes converted by `load`, or 0 with the error recorded;
  // the window's test is the only one on the usual path.
  template <class Load>
  auto TakeItem(uint32_t n, Load load) -> decltype(load(nullptr)) {
    InputBuf *open = open_;
    if (open->WindowHolds(n)) [[likely]]
      return load(open->PassInWindow(n));
    uint8_t const *p = TakeSlow(n);
    return p ? load(p) : 0;
  }
  uint16_t Load16(uint8_t const *p) const;
  uint32_t Load32(uint8_t const *p) const;
  uint64_t Load64(uint8_t const *p) const;
  // The same through the endianizer's own operations.
  uint16_t LoadAsked16(uint8_t const *p) const;
  uint32_t LoadAsked32(uint8_t const *p) const;
  uint64_t LoadAsked64(uint8_t const *p) const;

  Endianizer const *endianizer_;
  int32_t error_ = 0;
  InputBuf *buffer_;
  // The buffer while the reader has no error, else one whose window is
  // always empty: a single test of the window then also covers the error.
  InputBuf *open_;
  ByteOrder order_;
};

class BinDataWriter {
 public:
  BinDataWriter(OutputBuf *buffer, Endianizer const *endianizer);
  BinDataWriter(const BinDataWriter &) = delete;
  BinDataWriter &operator=(const BinDataWriter &) = delete;

  FUNDO_INLINE_EXPORT virtual int32_t GetError() { return error_; }  // 0
  virtual OutputBuf *GetBuffer();                                // 1
  // Answers the buffer it replaces.
  virtual OutputBuf *SetBuffer(OutputBuf *buffer);               // 2
  // Zero bytes up to the next multiple of `alignment`; answers their count.
  virtual uint32_t Align(uint32_t alignment);                    // 3
  // Exports though inline, as the reader's number items are.
  FUNDO_API virtual uint32_t WriteI8(int8_t value);              // 4
  FUNDO_API virtual uint32_t WriteU8(uint8_t value);             // 5
  FUNDO_API virtual uint32_t WriteI16(int16_t value);            // 6
  FUNDO_API virtual uint32_t WriteU16(uint16_t value);           // 7
  FUNDO_API virtual uint32_t WriteI32(int32_t value);            // 8
  FUNDO_API virtual uint32_t WriteU32(uint32_t value);           // 9
  FUNDO_API virtual uint32_t WriteI64(int64_t value);            // 10
  FUNDO_API virtual uint32_t WriteU64(uint64_t value);           // 11
  virtual uint32_t Write4Char(uint32_t code);                    // 12
  FUNDO_API virtual uint32_t WriteF32(float value);              // 13
  FUNDO_API virtual uint32_t WriteF64(double value);             // 14
  virtual uint32_t WriteFX(floatExt value);                      // 15
  virtual uint32_t WriteBool(unsigned char value);               // 16
  virtual uint32_t WritePath(PathRef *path);                     // 17
  virtual uint32_t WritePStr(unsigned char const *pstr, uint32_t alignment);              // 18
  // Texts longer than 255 bytes are cut to 255.
  FUNDO_INLINE_EXPORT virtual uint32_t WritePStrFromNarrow(std::string const &text, uint32_t alignment);  // 19
  FUNDO_INLINE_EXPORT virtual uint32_t WriteLStrFromNarrow(std::string const &text);                      // 20
  // NULL writes an empty string.
  virtual uint32_t WriteLStr(LStr const *text);                                           // 21
  virtual uint32_t WriteBytes(void const *data, uint32_t n);                              // 22
  virtual ~BinDataWriter();                                                               // 23

  void SetError(int32_t error);
  Endianizer const *GetEndianizer() const { return endianizer_; }

 protected:
  uint8_t *Room(uint32_t n) {
    OutputBuf *open = open_;
    if (open->WindowHolds(n)) [[likely]]
      return open->PassInWindow(n);
    return RoomSlow(n);
  }
  uint8_t *RoomSlow(uint32_t n);
  // A counted run (a 32-bit count, then `count` bytes) in one step when the
  // window holds all of it: the count stored, and where the bytes go; else
  // NULL with nothing written. Its bytes are those of the count item and
  // then the bytes, so it serves only where those would go to the window.
  __attribute__((visibility("hidden"))) uint8_t *CountedInWindow(uint32_t count) {
    // count is at most INT32_MAX: the sum stays within 32 bits.
    OutputBuf *open = open_;
    if (!open->WindowHolds(4 + count)) return nullptr;
    uint8_t *p = open->PassInWindow(4 + count);
    Store32(count, p);
    return p + 4;
  }
  // Stores an item of n bytes by `store`; answers n, or 0 with the error
  // recorded. The window's test is the only one on the usual path.
  template <class Store>
  uint32_t PutItem(uint32_t n, Store store) {
    OutputBuf *open = open_;
    if (open->WindowHolds(n)) [[likely]] {
      store(open->PassInWindow(n));
      return n;
    }
    uint8_t *p = RoomSlow(n);
    if (!p) return 0;
    store(p);
    return n;
  }
  void Store16(uint16_t value, uint8_t *p) const;
  void Store32(uint32_t value, uint8_t *p) const;
  void Store64(uint64_t value, uint8_t *p) const;
  // The same through the endianizer's own operations.
  void StoreAsked16(uint16_t value, uint8_t *p) const;
  void StoreAsked32(uint32_t value, uint8_t *p) const;
  void StoreAsked64(uint64_t value, uint8_t *p) const;

  Endianizer const *endianizer_;
  int32_t error_ = 0;
  OutputBuf *buffer_;
  // The buffer while the writer has one and no error, else one whose
  // window is always empty: a single test of the window covers all three.
  OutputBuf *open_;
  BinDataReader::ByteOrder order_;
};

// The items of the common sizes, inline so that a caller who knows the
// stream's class makes no call per item. Each gives exactly the bytes of
// the endianizer's own conversion.
inline uint16_t BinDataReader::Load16(uint8_t const *p) const {
  uint16_t v;
  std::memcpy(&v, p, 2);
  if (order_ == ByteOrder::kSwapped) [[likely]]
    return __builtin_bswap16(v);
  return order_ == ByteOrder::kKept ? v : LoadAsked16(p);
}
inline uint32_t BinDataReader::Load32(uint8_t const *p) const {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if (order_ == ByteOrder::kSwapped) [[likely]]
    return __builtin_bswap32(v);
  return order_ == ByteOrder::kKept ? v : LoadAsked32(p);
}
inline uint64_t BinDataReader::Load64(uint8_t const *p) const {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if (order_ == ByteOrder::kSwapped) [[likely]]
    return __builtin_bswap64(v);
  return order_ == ByteOrder::kKept ? v : LoadAsked64(p);
}
inline void BinDataWriter::Store16(uint16_t value, uint8_t *p) const {
  if (order_ == BinDataReader::ByteOrder::kSwapped) [[likely]] {
    value = __builtin_bswap16(value);
  } else if (order_ != BinDataReader::ByteOrder::kKept) {
    return StoreAsked16(value, p);
  }
  std::memcpy(p, &value, 2);
}
inline void BinDataWriter::Store32(uint32_t value, uint8_t *p) const {
  if (order_ == BinDataReader::ByteOrder::kSwapped) [[likely]] {
    value = __builtin_bswap32(value);
  } else if (order_ != BinDataReader::ByteOrder::kKept) {
    return StoreAsked32(value, p);
  }
  std::memcpy(p, &value, 4);
}
inline void BinDataWriter::Store64(uint64_t value, uint8_t *p) const {
  if (order_ == BinDataReader::ByteOrder::kSwapped) [[likely]] {
    value = __builtin_bswap64(value);
  } else if (order_ != BinDataReader::ByteOrder::kKept) {
    return StoreAsked64(value, p);
  }
  std::memcpy(p, &value, 8);
}

inline uint8_t BinDataReader::ReadU8() {
  return TakeItem(1, [](uint8_t const *p) -> uint8_t { return *p; });
}
inline int8_t BinDataReader::ReadI8() { return static_cast<int8_t>(ReadU8()); }
inline uint16_t BinDataReader::ReadU16() {
  return TakeItem(2, [this](uint8_t const *p) -> uint16_t { return Load16(p); });
}
inline int16_t BinDataReader::ReadI16() { return static_cast<int16_t>(ReadU16()); }
inline uint32_t BinDataReader::ReadU32() {
  return TakeItem(4, [this](uint8_t const *p) -> uint32_t { return Load32(p); });
}
inline int32_t BinDataReader::ReadI32() { return static_cast<int32_t>(ReadU32()); }
inline uint64_t BinDataReader::ReadU64() {
  return TakeItem(8, [this](uint8_t const *p) -> uint64_t { return Load64(p); });
}
inline int64_t BinDataReader::ReadI64() { return static_cast<int64_t>(ReadU64()); }
// A failed read answers 0, whose bits are the zero float.
inline float BinDataReader::ReadF32() {
  uint32_t bits = ReadU32();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline double BinDataReader::ReadF64() {
  uint64_t bits = ReadU64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline uint32_t BinDataWriter::WriteU8(uint8_t value) {
  return PutItem(1, [value](uint8_t *p) { *p = value; });
}
inline uint32_t BinDataWriter::WriteI8(int8_t value) { return WriteU8(static_cast<uint8_t>(value)); }
inline uint32_t BinDataWriter::WriteU16(uint16_t value) {
  return PutItem(2, [this, value](uint8_t *p) { Store16(value, p); });
}
inline uint32_t BinDataWriter::WriteI16(int16_t value) { return WriteU16(static_cast<uint16_t>(value)); }
inline uint32_t BinDataWriter::WriteU32(uint32_t value) {
  return PutItem(4, [this, value](uint8_t *p) { Store32(value, p); });
}
inline uint32_t BinDataWriter::WriteI32(int32_t value) { return WriteU32(static_cast<uint32_t>(value)); }
inline uint32_t BinDataWriter::WriteU64(uint64_t value) {
  return PutItem(8, [this, value](uint8_t *p) { Store64(value, p); });
}
inline uint32_t BinDataWriter::WriteI64(int64_t value) { return WriteU64(static_cast<uint64_t>(value)); }
inline uint32_t BinDataWriter::WriteF32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return WriteU32(bits);
}
inline uint32_t BinDataWriter::WriteF64(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return WriteU64(bits);
}

// The string items, inline for the same reason: one test of the window and
// the bytes moved in place on the usual path, the general way apart.
inline void BinDataReader::ReadPStr(unsigned char *out, uint32_t alignment) {
  if (out) out[0] = 0;
  uint8_t const *len = Take(1);
  if (!len) return;
  // The characters and the padding after them in one step when the window
  // holds both, as the counted strings are read: the bytes taken and the
  // string answered are those of taking the characters and then skipping
  // the padding.
  uint32_t rest = *len + fundo_streams::PadFor(1u + *len, alignment);
  InputBuf *open = open_;
  if (open->WindowHolds(rest)) [[likely]] {
    uint8_t const *chars = open->PassInWindow(rest);
    if (out) {
      out[0] = *len;
      fundo_streams::CopyShort(out + 1, chars, *len);
    }
    return;
  }
  uint8_t length = *len;
  uint8_t const *chars = Take(length);
  if (!chars) return;
  if (out) {
    out[0] = length;
    std::memcpy(out + 1, chars, length);
  }
  Skip(fundo_streams::PadFor(1u + length, alignment));
}

inline void BinDataReader::ReadLStrAsNarrow(std::string *out) {
  auto count = static_cast<int32_t>(TakeItem(4, [this](uint8_t const *p) -> uint32_t { return Load32(p); }));
  // A string read into again and again mostly has the room at hand: it is
  // cut to the count and overwritten, with no call into the library.
  InputBuf *open = open_;
  if (out && count > 0 && static_cast<size_t>(count) <= out->size() &&
      open->WindowHolds(static_cast<uint32_t>(count))) [[likely]] {
    uint8_t const *chars = open->PassInWindow(static_cast<uint32_t>(count));
    out->resize(static_cast<size_t>(count));
    fundo_streams::CopyShort(reinterpret_cast<uint8_t *>(out->data()), chars, static_cast<uint32_t>(count));
    return;
  }
  uint8_t const *chars = nullptr;
  if (error_ == 0) {
    if (count < 0)
      SetError(mgStreamMalformedErr);
    else
      chars = Take(static_cast<uint32_t>(count));
  }
  if (!out) return;
  auto n = static_cast<size_t>(count);
  if (chars && n <= out->size()) {
    out->resize(n);
    fundo_streams::CopyShort(reinterpret_cast<uint8_t *>(out->data()), chars, static_cast<uint32_t>(n));
    return;
  }
  out->clear();
  // Appending to the cleared string skips the overlap checks of assign.
  if (chars) out->append(reinterpret_cast<char const *>(chars), n);
}

inline uint32_t BinDataWriter::WritePStrFromNarrow(std::string const &text, uint32_t alignment) {
  size_t n = text.size() < 255 ? text.size() : 255;
  // The length byte, the characters and the padding straight into the
  // window when it has room for them all: the bytes of WritePStr, without
  // the copy into a string of its own first.
  uint32_t total = 1u + static_cast<uint32_t>(n);
  uint32_t pad = fundo_streams::PadFor(total, alignment);
  OutputBuf *open = open_;
  if (open->WindowHolds(total + pad)) [[likely]] {
    uint8_t *p = open->PassInWindow(total + pad);
    p[0] = static_cast<uint8_t>(n);
    fundo_streams::CopyShort(p + 1, text.data(), total - 1);
    fundo_streams::ZeroShort(p + total, pad);
    return total + pad;
  }
  unsigned char buffer[256];
  buffer[0] = static_cast<unsigned char>(n);
  std::memcpy(buffer + 1, text.data(), n);
  return WritePStr(buffer, alignment);
}

inline uint32_t BinDataWriter::WriteLStrFromNarrow(std::string const &text) {
  if (text.size() <= static_cast<size_t>(INT32_MAX)) [[likely]] {
    auto n = static_cast<uint32_t>(text.size());
    if (uint8_t *p = CountedInWindow(n)) {
      fundo_streams::CopyShort(p, text.data(), n);
      return 4 + n;
    }
  } else {
    SetError(mgArgErr);
    return 0;
  }
  // The count and then the characters as two items.
  auto n = static_cast<uint32_t>(text.size());
  uint32_t written = WriteI32(static_cast<int32_t>(n));
  if (!written) return 0;
  uint32_t bytes = WriteBytes(text.data(), n);
  return error_ ? 0 : written + bytes;
}

// A path's flat form, in the endianizer's byte order: the tag "PTH0", a
// 32-bit count of the bytes that follow, a 16-bit path type (0 absolute, 1
// relative, 2 not a path, 3 UNC), a 16-bit component count, then each
// component as a Pascal string. A NULL path flattens as "not a path".
FUNDO_NODISCARD MgErr FFlattenPath2(PathRef const *path, OutputBuf *out, Endianizer const *endianizer);
// *path receives a new path (the caller destroys it), NULL on error.
FUNDO_NODISCARD MgErr FUnFlattenPath2(InputBuf *in, PathRef **path, Endianizer const *endianizer);

FUNDO_API_END
