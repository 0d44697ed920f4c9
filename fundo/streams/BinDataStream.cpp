// Binary readers and writers over byte buffers, and the flat form of paths.
#include "fundo/streams/BinDataStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "fundo/memory/StreamBlock.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/paths/PathRef.h"

using fundo_streams::CopyShort;
using fundo_streams::PadFor;
using fundo_streams::ZeroShort;

namespace {

// What a reader or writer that may take nothing more points its items at:
// the window is always empty, so every item goes to the slow path, which
// finds the error. They are never asked for anything themselves.
class ClosedInputBuf final : public InputBuf {
 public:
  // Answers as an input with nothing left: no bytes got and the short-input code. Its next_ and
  // end_ stay NULL, so FitsInWindow is false for every n and the inline items always leave the
  // window path.
  void const *GetBytes(uint32_t, int32_t *err, uint32_t *got, int32_t) override {
    if (got) *got = 0;
    if (err) *err = mgStreamShortErr;
    return nullptr;
  }
  uint32_t GetOffset() const override { return 0; }
  uint32_t GetSize() const override { return 0; }
};

// Refuses every reservation with the out-of-memory code and exposes no window, so every writer
// item falls to RoomSlow.
class ClosedOutputBuf final : public OutputBuf {
 public:
  void *Reserve(uint32_t, int32_t *err) override {
    if (err) *err = mFullErr;
    return nullptr;
  }
  uint32_t GetBytesWritten() const override { return 0; }
  bool IsOnlyCounting() const override { return false; }
};

// Shared by every failed or buffer-less reader and writer. They hold no state that changes, and
// constinit makes them ready before any dynamic initializer can build a stream.
constinit ClosedInputBuf gClosedInput;
constinit ClosedOutputBuf gClosedOutput;

// The next capacity of a growing output buffer, plain block or handle alike:
// doubled from what it holds (or from its first size) until `need` fits;
// past the largest handle, exactly `need`.
uint64_t GrownCapacity(uint32_t capacity, uint64_t first, uint64_t need) {
  // Example: capacity 0, first 64, need 200 gives 64, then 128, then 256. From capacity 0x50000000
  // with need 0x60000000, doubling reaches 0xA0000000, which is past INT32_MAX, so the answer is
  // exactly 0x60000000.
  uint64_t grown = capacity ? capacity : first;
  while (grown < need) grown *= 2;
  return grown > std::numeric_limits<int32_t>::max() ? need : grown;
}

}  // namespace

// ---- input buffers ----------------------------------------------------------

void const *MemInputBuf::GetBytes(uint32_t n, int32_t *err, uint32_t *got, int32_t keep) {
  if (got) *got = 0;
  // Compared against what is left rather than as offset + n, so a huge n cannot wrap the sum.
  if (n > size_ - GetOffset()) {
    if (err) *err = mgStreamShortErr;
    return nullptr;
  }
  // A buffer made without bytes has no next_ to move, so its position is counted in nullOffset_. A
  // non-NULL pointer still signals success.
  uint8_t const *p = data_ ? next_ : reinterpret_cast<uint8_t const *>("");
  if (got) *got = n;
  // keep 1 only peeks; FUnFlattenPath2 uses this to inspect a record before consuming it.
  if (!keep) {
    if (data_)
      next_ += n;
    else
      nullOffset_ += n;
  }
  return p;
}

LStrInputBuf::LStrInputBuf(LStr **&handle) {
  // A NULL or empty handle leaves the default state (no data, size 0), so any read of one or more
  // bytes fails with 74.
  if (handle && *handle && (*handle)->cnt > 0) Set((*handle)->str, static_cast<uint32_t>((*handle)->cnt));
}

// ---- output buffers ---------------------------------------------------------

HandleOutputBuf::HandleOutputBuf(uint32_t initialSize) : initial_(initialSize) {}

HandleOutputBuf::~HandleOutputBuf() {
  // The plain block goes back first. The handle is disposed only if the buffer still owns it,
  // which is not the case after a detaching GetHandle.
  ReleasePlain();
  // A handle of this buffer's own making: disposing it cannot fail.
  if (handle_) (void)DSDisposeHandle(handle_);
}

void HandleOutputBuf::SetWindow(uint32_t written) {
  // The window is rebuilt from the storage's current base after every grow or move. Example for an
  // LStrOutputBuf with capacity 64 and written 10: first_ is base+4, next_ is base+14, end_ is
  // base+64.
  uint8_t *base = handle_ ? *handle_ : fundo_internal::StreamBlockData(plain_, capacity_);
  // With no storage yet, all three are NULL: GetBytesWritten is 0 and the first item goes to
  // Reserve.
  if (!base) {
    first_ = next_ = end_ = nullptr;
    return;
  }
  first_ = base + HeaderSize();
  next_ = first_ + written;
  end_ = base + capacity_;
}

bool HandleOutputBuf::GrowPlain(uint32_t used, uint32_t need) {
  // Example: initialSize 100 in an LStrOutputBuf gives a first size of 104; initialSize 0 gives
  // 64.
  uint64_t first = initial_ ? uint64_t{initial_} + HeaderSize() : 64;
  // A block is made only when none is held. Later growth keeps the block's first `used` bytes.
  if (!plain_) fundo_internal::MakeStreamBlock(&plain_, &capacity_, &first);
  if (plain_ && need <= capacity_) return true;
  uint64_t grown = GrownCapacity(capacity_, first, need);
  return fundo_internal::GrowStreamBlock(&plain_, &capacity_, used, static_cast<uint32_t>(grown));
}

UHandle HandleOutputBuf::AdoptPlain(uint32_t size) {
  return fundo_internal::StreamBlockIntoHandle(&plain_, &capacity_, size);
}

void HandleOutputBuf::ReleasePlain() { fundo_internal::ReleaseStreamBlock(&plain_, &capacity_); }

void *HandleOutputBuf::Reserve(uint32_t n, int32_t *err) {
  // Read before growing, because growing moves the storage and next_ must then be rebuilt from the
  // new base.
  uint32_t written = GetBytesWritten();
  // Example: header 4, written 60, n 10 gives need 74. Against capacity 64 the buffer grows to
  // 128.
  uint64_t need = uint64_t{HeaderSize()} + written + n;
  // This cap keeps every size an int32 handle size, so the uint32 casts below are exact.
  if (need > std::numeric_limits<int32_t>::max()) {
    if (err) *err = mFullErr;
    return nullptr;
  }
  if (!handle_) {
    // `used` includes the header room, so the count slot and the bytes already written survive the
    // growth.
    if (!GrowPlain(HeaderSize() + written, static_cast<uint32_t>(need))) {
      if (err) *err = mFullErr;
      return nullptr;
    }
  } else if (need > capacity_) {
    uint64_t grown = GrownCapacity(capacity_, initial_ ? uint64_t{initial_} + HeaderSize() : 64, need);
    if (DSSetHandleSizeOrNewHandle(&handle_, static_cast<uint32_t>(grown)) != mgNoErr || !handle_) {
      if (err) *err = mFullErr;
      return nullptr;
    }
    capacity_ = static_cast<uint32_t>(grown);
  }
  // The window is moved past the n reserved bytes, so their start is n bytes before next_.
  SetWindow(written + n);
  return next_ - n;
}

UHandle HandleOutputBuf::GetHandle(int32_t detach) {
  uint32_t written = GetBytesWritten();
  // The final handle holds the header room plus the bytes written.
  uint32_t size = HeaderSize() + written;
  // The plain block is turned into the handle without a copy where possible; otherwise the copy
  // below is made.
  if (!handle_ && plain_) handle_ = AdoptPlain(size);
  if (!handle_) {
    // Made at its final size; what the buffer has not written is zero.
    handle_ = plain_ ? DSNewHandle(size) : DSNewHClr(size);
    if (!handle_) return nullptr;
    if (plain_) {
      std::memcpy(*handle_, fundo_internal::StreamBlockData(plain_, capacity_), size);
      ReleasePlain();
    }
  } else if (DSSetHandleSize(handle_, size) != mgNoErr) {
    return nullptr;
  }
  // capacity_ now equals the size, so any further Reserve grows the handle.
  capacity_ = size;
  SetWindow(written);
  // Must follow SetWindow: LStrOutputBuf::Finish reads GetBytesWritten and writes through handle_.
  Finish();
  UHandle out = handle_;
  // The handle becomes the caller's. Clearing handle_ keeps the destructor from disposing it, and
  // later writes start over in fresh storage.
  if (detach == 1) {
    handle_ = nullptr;
    capacity_ = 0;
    SetWindow(0);
  }
  return out;
}

void LStrOutputBuf::Finish() {
  // Only the bytes after the header are counted. They are stored in native order as the handle's
  // cnt field.
  int32_t count = static_cast<int32_t>(GetBytesWritten());
  std::memcpy(*handle_, &count, sizeof count);
}

PreflightOutputBuf::~PreflightOutputBuf() { delete[] scratch_; }

void *PreflightOutputBuf::Reserve(uint32_t n, int32_t *err) {
  // Counts are kept within int32, as HandleOutputBuf does.
  if (uint64_t{written_} + n > std::numeric_limits<int32_t>::max()) {
    if (err) *err = mFullErr;
    return nullptr;
  }
  // The caller fills what it reserved; one scratch block takes it all.
  if (n > scratchSize_) {
    // The scratch block only grows, to the largest single reservation. Example: reserves of 4, 100
    // and 8 allocate once, 100 bytes.
    uint8_t *grown = new (std::nothrow) uint8_t[n];
    if (!grown) {
      if (err) *err = mFullErr;
      return nullptr;
    }
    delete[] scratch_;
    scratch_ = grown;
    scratchSize_ = n;
  }
  written_ += n;
  // A reservation of 0 before any scratch exists still answers a non-NULL pointer, so the caller
  // sees success while writing nothing.
  return scratch_ ? scratch_ : reinterpret_cast<uint8_t *>(&scratchSize_);
}

// ---- reader -----------------------------------------------------------------

BinDataReader::ByteOrder BinDataReader::OrderOf(Endianizer const *endianizer) {
  // For the big-endian stream each item is byte-swapped inline; the little-endian and native ones
  // keep their bytes, since both are handled the same way.
  if (endianizer == BigEndianizer()) return ByteOrder::kSwapped;
  if (endianizer == LittleEndianizer() || endianizer == NativeEndianizer()) return ByteOrder::kKept;
  return ByteOrder::kAsked;
}

// endianizer_ is declared before order_, so OrderOf sees the defaulted big-endian endianizer.
BinDataReader::BinDataReader(InputBuf *buffer, Endianizer const *endianizer)
    : endianizer_(endianizer ? endianizer : BigEndianizer()),
      buffer_(buffer),
      open_(buffer ? buffer : &gClosedInput),
      order_(OrderOf(endianizer_)) {
  // Born failed: open_ is already the closed buffer, and TakeSlow returns on error_ before it
  // would touch the NULL buffer_.
  if (!buffer_) SetError(mgArgErr);
}

BinDataReader::~BinDataReader() = default;

void BinDataReader::SetError(int32_t error) {
  // The first nonzero error wins. Closing open_ makes every inline window test fail, and TakeSlow
  // then answers NULL.
  if (error_ != 0 || error == 0) return;
  error_ = error;
  open_ = &gClosedInput;
}

uint16_t BinDataReader::LoadAsked16(uint8_t const *p) const {
  uint16_t v;
  endianizer_->ToNative16(p, &v);
  return v;
}
uint32_t BinDataReader::LoadAsked32(uint8_t const *p) const {
  uint32_t v;
  endianizer_->ToNative32(p, &v);
  return v;
}
uint64_t BinDataReader::LoadAsked64(uint8_t const *p) const {
  uint64_t v;
  endianizer_->ToNative64(p, &v);
  return v;
}

uint8_t const *BinDataReader::TakeSlow(uint32_t n) {
  if (error_ != 0) return nullptr;
  int32_t err = 0;
  uint32_t got = 0;
  // keep 0 consumes the bytes. When the buffer gives no code, 74 is recorded.
  void const *p = buffer_->GetBytes(n, &err, &got, 0);
  if (!p) {
    SetError(err ? err : mgStreamShortErr);
    return nullptr;
  }
  return static_cast<uint8_t const *>(p);
}

void BinDataReader::Align(uint32_t alignment) {
  // The offset is counted from the buffer's start. Example: offset 6 with alignment 4 skips 2
  // bytes.
  if (error_ != 0 || alignment < 2) return;
  Skip(PadFor(buffer_->GetOffset(), alignment));
}

InputBuf *BinDataReader::GetBuffer() { return buffer_; }

uint32_t BinDataReader::Read4Char() {
  uint32_t v = 0;
  // Raw copy with no endianizer, so the bytes stay in stream order. A failed read answers 0.
  if (uint8_t const *p = Take(4)) std::memcpy(&v, p, 4);
  return v;
}

floatExt BinDataReader::ReadFX() {
  floatExt v = 0;
  // The stored size comes from the endianizer, since extended floats take different sizes in
  // different formats.
  if (uint8_t const *p = Take(static_cast<uint32_t>(endianizer_->StoredExtSize())))
    endianizer_->ToNativeExt(p, &v);
  return v;
}

// Any nonzero byte is returned unchanged.
unsigned char BinDataReader::ReadBool() { return ReadU8(); }

PathRef *BinDataReader::ReadPath() {
  if (error_ != 0) return nullptr;
  PathRef *path = nullptr;
  // This works on buffer_ directly; FUnFlattenPath2 moves the position only when the whole record
  // is valid.
  MgErr err = FUnFlattenPath2(buffer_, &path, endianizer_);
  if (err != mgNoErr) {
    SetError(err);
    return nullptr;
  }
  return path;
}

void BinDataReader::ReadPStrAsNarrow(std::string *out, uint32_t alignment) {
  // The length byte plus up to 255 characters. On error ReadPStr leaves buffer[0] at 0, so `out`
  // becomes empty.
  unsigned char buffer[256];
  ReadPStr(buffer, alignment);
  if (out) out->assign(reinterpret_cast<char const *>(buffer + 1), buffer[0]);
}

LStrHandle BinDataReader::ReadLStr() {
  int32_t count = ReadI32();
  // A failure of the count read is checked before its sign.
  if (error_ != 0) return nullptr;
  if (count < 0) {
    SetError(mgStreamMalformedErr);
    return nullptr;
  }
  // Never allocate for more than the input still holds.
  if (static_cast<uint32_t>(count) > buffer_->Remaining()) {
    SetError(mgStreamShortErr);
    return nullptr;
  }
  uint8_t const *chars = Take(static_cast<uint32_t>(count));
  if (!chars) return nullptr;
  // Sized as the count field plus the characters exactly.
  auto handle = reinterpret_cast<LStrHandle>(DSNewHandle(sizeof(int32_t) + static_cast<uint32_t>(count)));
  if (!handle) {
    SetError(mFullErr);
    return nullptr;
  }
  (*handle)->cnt = count;
  std::memcpy((*handle)->str, chars, static_cast<size_t>(count));
  return handle;
}

void BinDataReader::ReadBytes(void *out, uint32_t n) {
  uint8_t const *p = Take(n);
  // A NULL `out` still consumes the n bytes.
  if (p && out) std::memcpy(out, p, n);
}

void BinDataReader::Skip(uint32_t n) {
  // Skip(0) makes no call at all.
  if (n) Take(n);
}

// ---- writer -----------------------------------------------------------------

BinDataWriter::BinDataWriter(OutputBuf *buffer, Endianizer const *endianizer)
    : endianizer_(endianizer ? endianizer : BigEndianizer()),
      buffer_(buffer),
      open_(buffer ? buffer : &gClosedOutput),
      order_(BinDataReader::OrderOf(endianizer_)) {
  // Same defaults and failed start as the reader.
  if (!buffer_) SetError(mgArgErr);
}

BinDataWriter::~BinDataWriter() = default;

void BinDataWriter::SetError(int32_t error) {
  if (error_ != 0 || error == 0) return;
  error_ = error;
  open_ = &gClosedOutput;
}

void BinDataWriter::StoreAsked16(uint16_t value, uint8_t *p) const { endianizer_->ToStored16(&value, p); }
void BinDataWriter::StoreAsked32(uint32_t value, uint8_t *p) const { endianizer_->ToStored32(&value, p); }
void BinDataWriter::StoreAsked64(uint64_t value, uint8_t *p) const { endianizer_->ToStored64(&value, p); }

uint8_t *BinDataWriter::RoomSlow(uint32_t n) {
  // buffer_ is tested too, since SetBuffer can leave a NULL buffer without an error. Writes then
  // answer 0 while GetError stays 0.
  if (error_ != 0 || !buffer_) return nullptr;
  int32_t err = 0;
  void *p = buffer_->Reserve(n, &err);
  if (!p) {
    SetError(err ? err : mFullErr);
    return nullptr;
  }
  return static_cast<uint8_t *>(p);
}

OutputBuf *BinDataWriter::GetBuffer() { return buffer_; }

OutputBuf *BinDataWriter::SetBuffer(OutputBuf *buffer) {
  OutputBuf *old = buffer_;
  buffer_ = buffer;
  // An earlier error is kept, so a new buffer stays behind the closed one.
  open_ = error_ == 0 && buffer ? buffer : &gClosedOutput;
  return old;
}

uint32_t BinDataWriter::Align(uint32_t alignment) {
  if (error_ != 0 || !buffer_) return 0;
  // Counted from this buffer's bytes written. Example: 5 written with alignment 4 gives 3 zero
  // bytes.
  uint32_t pad = PadFor(buffer_->GetBytesWritten(), alignment);
  if (pad == 0) return 0;
  uint8_t *p = Room(pad);
  if (!p) return 0;
  std::memset(p, 0, pad);
  return pad;
}

// The four bytes are written in memory order, mirroring Read4Char.
uint32_t BinDataWriter::Write4Char(uint32_t code) { return WriteBytes(&code, 4); }

uint32_t BinDataWriter::WriteFX(floatExt value) {
  uint32_t size = static_cast<uint32_t>(endianizer_->StoredExtSize());
  uint8_t *p = Room(size);
  if (!p) return 0;
  endianizer_->ToStoredExt(&value, p);
  return size;
}

uint32_t BinDataWriter::WriteBool(unsigned char value) { return WriteU8(value); }

uint32_t BinDataWriter::WritePath(PathRef *path) {
  if (error_ != 0 || !buffer_) return 0;
  // FFlattenPath2 reserves from the buffer itself, so the count comes from the difference; this
  // also works for PreflightOutputBuf.
  uint32_t before = buffer_->GetBytesWritten();
  MgErr err = FFlattenPath2(path, buffer_, endianizer_);
  if (err != mgNoErr) {
    SetError(err);
    return 0;
  }
  return buffer_->GetBytesWritten() - before;
}

uint32_t BinDataWriter::WritePStr(unsigned char const *pstr, uint32_t alignment) {
  static unsigned char const kEmpty[1] = {0};
  // NULL writes a single zero length byte, plus any padding.
  if (!pstr) pstr = kEmpty;
  // Example: a 4-character string gives total 5; with alignment 4, pad is 3 and 8 bytes are
  // written.
  uint32_t total = 1u + pstr[0];
  uint32_t pad = PadFor(total, alignment);
  uint8_t *p = Room(total + pad);
  if (!p) return 0;
  std::memcpy(p, pstr, total);
  ZeroShort(p + total, pad);
  return total + pad;
}

uint32_t BinDataWriter::WriteLStr(LStr const *text) {
  // A negative count is written as an empty string.
  int32_t count = text && text->cnt > 0 ? text->cnt : 0;
  // The count and the characters go into the window together. Otherwise they become two items,
  // each of which may reserve on its own.
  if (uint8_t *p = CountedInWindow(static_cast<uint32_t>(count))) {
    if (count) CopyShort(p, text->str, static_cast<uint32_t>(count));
    return 4u + static_cast<uint32_t>(count);
  }
  uint32_t written = WriteI32(count);
  if (!written) return 0;
  uint32_t chars = count ? WriteBytes(text->str, static_cast<uint32_t>(count)) : 0;
  // If the count was written but the characters failed, the answer is 0.
  return error_ ? 0 : written + chars;
}

uint32_t BinDataWriter::WriteBytes(void const *data, uint32_t n) {
  // An empty write answers 0 without reserving, so here 0 can also mean success.
  if (n == 0) return 0;
  uint8_t *p = Room(n);
  if (!p) return 0;
  // NULL data writes n zero bytes.
  if (data) {
    std::memcpy(p, data, n);
  } else {
    std::memset(p, 0, n);
  }
  return n;
}

// ---- flat paths -------------------------------------------------------------

namespace {

// Four bytes with no terminator, compared with memcmp.
constexpr char kPathTag[4] = {'P', 'T', 'H', '0'};

// Not-a-path is handled by the caller; here it maps to -1 like any unknown type.
int32_t RootForType(uint16_t type) {
  switch (type) {
    case kPathTypeAbsolute: return PathRef::kAbsoluteRoot;
    case kPathTypeRelative: return PathRef::kRelativeRoot;
    case kPathTypeUNC: return PathRef::kUNCRoot;
    default: return -1;
  }
}

}  // namespace

FUNDO_NODISCARD MgErr FFlattenPath2(PathRef const *path, OutputBuf *out, Endianizer const *endianizer) {
  if (!out) return mgArgErr;
  if (!endianizer) endianizer = BigEndianizer();
  uint16_t type = kPathTypeNotAPath;
  std::string components;
  uint16_t count = 0;
  // All components are gathered before anything is reserved, so an error leaves the output
  // unchanged.
  if (path) {
    type = static_cast<uint16_t>(FTypeOfPath(const_cast<PathRef *>(path)));
    if (type != kPathTypeNotAPath) {
      int32_t depth = path->Depth();
      // The component count is stored in 16 bits.
      if (depth > 0xFFFF) return mgArgErr;
      for (int32_t i = 0; i < depth; ++i) {
        std::string name;
        MgErr err = path->GetComponent(i, &name);
        if (err != mgNoErr) return err;
        // Each name needs a one-byte length.
        if (name.size() > 255) return mgArgErr;
        components.push_back(static_cast<char>(name.size()));
        components += name;
      }
      count = static_cast<uint16_t>(depth);
    }
  }
  if (components.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 16) return mgArgErr;
  // The 4 bytes are the type and count fields; the 8-byte header (tag and length) comes on top.
  // Example: components "C" and "dir" take 6 bytes, so length is 10 and 18 bytes are reserved.
  uint32_t length = 4 + static_cast<uint32_t>(components.size());
  int32_t err = 0;
  auto *p = static_cast<uint8_t *>(out->Reserve(8 + length, &err));
  if (!p) return err ? err : mFullErr;
  std::memcpy(p, kPathTag, 4);
  endianizer->ToStored32(&length, p + 4);
  endianizer->ToStored16(&type, p + 8);
  endianizer->ToStored16(&count, p + 10);
  std::memcpy(p + 12, components.data(), components.size());
  return mgNoErr;
}

FUNDO_NODISCARD MgErr FUnFlattenPath2(InputBuf *in, PathRef **path, Endianizer const *endianizer) {
  if (!path) return mgArgErr;
  *path = nullptr;
  if (!in) return mgArgErr;
  if (!endianizer) endianizer = BigEndianizer();
  int32_t err = 0;
  uint32_t got = 0;
  // Peeks at the tag and length without consuming them.
  auto const *head = static_cast<uint8_t const *>(in->GetBytes(8, &err, &got, 1));
  if (!head) return err ? err : mgStreamShortErr;
  if (std::memcmp(head, kPathTag, 4) != 0) return mgStreamMalformedErr;
  uint32_t length = 0;
  endianizer->ToNative32(head + 4, &length);
  // length must at least cover the type and count fields.
  if (length < 4) return mgStreamMalformedErr;
  // The peek proved that 8 bytes remain, so the subtraction cannot wrap. Example: length 10 with
  // only 12 bytes remaining gives 74.
  if (length > in->Remaining() - 8) return mgStreamShortErr;
  auto const *p = static_cast<uint8_t const *>(in->GetBytes(8 + length, &err, &got, 1));
  if (!p) return err ? err : mgStreamShortErr;
  uint16_t type = 0, count = 0;
  endianizer->ToNative16(p + 8, &type);
  endianizer->ToNative16(p + 10, &count);
  uint8_t const *cursor = p + 12;
  uint8_t const *end = p + 8 + length;
  std::vector<std::string> names;
  for (uint16_t i = 0; i < count; ++i) {
    // Each component's length byte and its characters must end at or before `end`.
    if (cursor >= end || static_cast<uint32_t>(end - cursor) < 1u + *cursor) return mgStreamMalformedErr;
    names.emplace_back(reinterpret_cast<char const *>(cursor + 1), *cursor);
    cursor += 1u + *cursor;
  }
  // Bytes left after the last component make the record malformed.
  if (cursor != end) return mgStreamMalformedErr;
  PathRef *made = nullptr;
  // A throw while building the path destroys the partial path and reports it as malformed.
  try {
    if (type == kPathTypeNotAPath) {
      // A record that is not a path must have no components.
      if (count != 0) return mgStreamMalformedErr;
      made = new PathRef();
    } else {
      int32_t root = RootForType(type);
      if (root < 0) return mgStreamMalformedErr;
      made = new PathRef(root);
      for (std::string const &name : names) made->Append(name);
    }
  } catch (...) {
    if (made) PathRef::Destroy(&made);
    return mgStreamMalformedErr;
  }
  // The record is consumed only now. On any earlier return the input position is unchanged, and
  // the peeks above guarantee this call finds the bytes.
  in->GetBytes(8 + length, &err, &got, 0);
  *path = made;
  return mgNoErr;
}
