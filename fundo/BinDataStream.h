// fundo/BinDataStream.h - binary readers and writers over byte buffers.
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
#include <string>

#include "fundo/Endianizer.h"
#include "fundo/FundoTypes.h"
#include "fundo/MemoryManager.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class PathRef;

constexpr MgErr mgStreamShortErr = 74;
constexpr MgErr mgStreamMalformedErr = 116;

class InputBuf {
 public:
  // A pointer to the next n bytes, or NULL with *err set (74 when fewer are
  // left). keep 1 leaves the position, 0 moves past the bytes.
  virtual void const *GetBytes(uint32_t n, int32_t *err, uint32_t *got, int32_t keep) = 0;  // 0
  virtual uint32_t GetOffset() const = 0;                                                     // 1
  virtual uint32_t GetSize() const = 0;                                                       // 2
  virtual ~InputBuf() = default;
  uint32_t Remaining() const { return GetSize() - GetOffset(); }
};

class OutputBuf {
 public:
  virtual ~OutputBuf() = default;                              // 0
  // Room for n more bytes, or NULL with *err set.
  virtual void *Reserve(uint32_t n, int32_t *err) = 0;         // 1
  virtual uint32_t GetBytesWritten() const = 0;                // 2
  virtual bool IsOnlyCounting() const = 0;                     // 3
};

// Reads from bytes the caller keeps alive.
class MemInputBuf : public InputBuf {
 public:
  MemInputBuf(void const *data, uint32_t size) : data_(static_cast<uint8_t const *>(data)), size_(size) {}
  void const *GetBytes(uint32_t n, int32_t *err, uint32_t *got, int32_t keep) override;
  uint32_t GetOffset() const override { return offset_; }
  uint32_t GetSize() const override { return size_; }

 protected:
  MemInputBuf() = default;
  uint8_t const *data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t offset_ = 0;
};

// Reads the characters of a counted-string handle; the handle stays the
// caller's and must outlive the buffer.
class LStrInputBuf : public MemInputBuf {
 public:
  explicit LStrInputBuf(LStr **&handle);
};

// Collects the bytes in a memory handle that grows as needed.
class HandleOutputBuf : public OutputBuf {
 public:
  explicit HandleOutputBuf(uint32_t initialSize = 0);
  ~HandleOutputBuf() override;
  void *Reserve(uint32_t n, int32_t *err) override;
  uint32_t GetBytesWritten() const override { return written_; }
  bool IsOnlyCounting() const override { return false; }
  // The handle, sized to the bytes written. detach 1 hands it to the caller;
  // otherwise the buffer keeps it and frees it when destroyed.
  UHandle GetHandle(int32_t detach);

 protected:
  virtual uint32_t HeaderSize() const { return 0; }
  virtual void Finish() {}
  UHandle handle_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t written_ = 0;
  uint32_t initial_ = 0;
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
  virtual int32_t GetError();                                    // 2
  virtual int8_t ReadI8();                                       // 3
  virtual uint8_t ReadU8();                                      // 4
  virtual int16_t ReadI16();                                     // 5
  virtual uint16_t ReadU16();                                    // 6
  virtual int32_t ReadI32();                                     // 7
  virtual uint32_t ReadU32();                                    // 8
  virtual int64_t ReadI64();                                     // 9
  virtual uint64_t ReadU64();                                    // 10
  // Four characters in stream order, kept in memory order.
  virtual uint32_t Read4Char();                                  // 11
  virtual float ReadF32();                                       // 12
  virtual double ReadF64();                                      // 13
  virtual floatExt ReadFX();                                     // 14
  virtual unsigned char ReadBool();                              // 15
  // A new path the caller destroys, NULL on error.
  virtual PathRef *ReadPath();                                   // 16
  // `out` holds 256 bytes; an empty string on error.
  virtual void ReadPStr(unsigned char *out, uint32_t alignment);                // 17
  virtual void ReadPStrAsNarrow(std::string *out, uint32_t alignment);          // 18
  virtual void ReadLStrAsNarrow(std::string *out);                              // 19
  // A new counted-string handle the caller disposes, NULL on error.
  virtual LStrHandle ReadLStr();                                                // 20
  virtual void ReadBytes(void *out, uint32_t n);                                // 21
  virtual void Skip(uint32_t n);                                                // 22
  virtual ~BinDataReader();                                                     // 23

  // Keeps the first error.
  void SetError(int32_t error);
  Endianizer const *GetEndianizer() const { return endianizer_; }

 protected:
  // n bytes from the input, or NULL with the error recorded.
  uint8_t const *Take(uint32_t n);

  Endianizer const *endianizer_;
  int32_t error_ = 0;
  InputBuf *buffer_;
};

class BinDataWriter {
 public:
  BinDataWriter(OutputBuf *buffer, Endianizer const *endianizer);
  BinDataWriter(const BinDataWriter &) = delete;
  BinDataWriter &operator=(const BinDataWriter &) = delete;

  virtual int32_t GetError();                                    // 0
  virtual OutputBuf *GetBuffer();                                // 1
  // Answers the buffer it replaces.
  virtual OutputBuf *SetBuffer(OutputBuf *buffer);               // 2
  // Zero bytes up to the next multiple of `alignment`; answers their count.
  virtual uint32_t Align(uint32_t alignment);                    // 3
  virtual uint32_t WriteI8(int8_t value);                        // 4
  virtual uint32_t WriteU8(uint8_t value);                       // 5
  virtual uint32_t WriteI16(int16_t value);                      // 6
  virtual uint32_t WriteU16(uint16_t value);                     // 7
  virtual uint32_t WriteI32(int32_t value);                      // 8
  virtual uint32_t WriteU32(uint32_t value);                     // 9
  virtual uint32_t WriteI64(int64_t value);                      // 10
  virtual uint32_t WriteU64(uint64_t value);                     // 11
  virtual uint32_t Write4Char(uint32_t code);                    // 12
  virtual uint32_t WriteF32(float value);                        // 13
  virtual uint32_t WriteF64(double value);                       // 14
  virtual uint32_t WriteFX(floatExt value);                      // 15
  virtual uint32_t WriteBool(unsigned char value);               // 16
  virtual uint32_t WritePath(PathRef *path);                     // 17
  virtual uint32_t WritePStr(unsigned char const *pstr, uint32_t alignment);              // 18
  // Texts longer than 255 bytes are cut to 255.
  virtual uint32_t WritePStrFromNarrow(std::string const &text, uint32_t alignment);      // 19
  virtual uint32_t WriteLStrFromNarrow(std::string const &text);                          // 20
  // NULL writes an empty string.
  virtual uint32_t WriteLStr(LStr const *text);                                           // 21
  virtual uint32_t WriteBytes(void const *data, uint32_t n);                              // 22
  virtual ~BinDataWriter();                                                               // 23

  void SetError(int32_t error);
  Endianizer const *GetEndianizer() const { return endianizer_; }

 protected:
  uint8_t *Room(uint32_t n);

  Endianizer const *endianizer_;
  int32_t error_ = 0;
  OutputBuf *buffer_;
};

// A path's flat form, in the endianizer's byte order: the tag "PTH0", a
// 32-bit count of the bytes that follow, a 16-bit path type (0 absolute, 1
// relative, 2 not a path, 3 UNC), a 16-bit component count, then each
// component as a Pascal string. A NULL path flattens as "not a path".
FUNDO_NODISCARD MgErr FFlattenPath2(PathRef const *path, OutputBuf *out, Endianizer const *endianizer);
// *path receives a new path (the caller destroys it), NULL on error.
FUNDO_NODISCARD MgErr FUnFlattenPath2(InputBuf *in, PathRef **path, Endianizer const *endianizer);

FUNDO_API_END
