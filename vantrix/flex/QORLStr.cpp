// String buffer objects.
#include "vantrix/flex/QORLStr.h"

#include <cstring>
#include <new>

#include "fundo/debug/DebugStream.h"
#include "oslayer/codepage.h"

namespace {
// Debug-report identifier for CopyToCStr called with no buffer or a size below 1.
constexpr uint32_t kIdSize = 0x565A0001u;
constexpr uint32_t kIdForeign = 0x565A0002u;

// Matches the base-interface identifier with its first two data4 bytes in either order, C0 00 or
// 00 C0; the other data4 bytes and the three leading fields must match exactly.
bool IsUnknown(VXIID const &iid) {
  static uint8_t const tail[8] = {0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  static uint8_t const swapped[8] = {0, 0xC0, 0, 0, 0, 0, 0, 0x46};
  return iid.data1 == 0 && iid.data2 == 0 && iid.data3 == 0 &&
         (std::memcmp(iid.data4, tail, 8) == 0 || std::memcmp(iid.data4, swapped, 8) == 0);
}
}  // namespace

// Compares field by field and data4 bytewise rather than the whole struct at once, so padding
// between fields cannot make equal identifiers differ.
bool operator==(VXIID const &a, VXIID const &b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

VXIID const IID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
VXIID const IID_IQORStr = {0x55DF03E8u, 0xAE32, 0x11D3, {0xAD, 0x4D, 0x00, 0x50, 0x04, 0x16, 0x95, 0x9D}};
VXIID const IID_IQORWStr = {0x55DF03E9u, 0xAE32, 0x11D3, {0xAD, 0x4D, 0x00, 0x50, 0x04, 0x16, 0x95, 0x9D}};

// ---- CQORLStr ---------------------------------------------------------------------------

// A constructor cannot answer: a copy that runs out of memory leaves the string empty.
CQORLStr::CQORLStr(char const *text) { static_cast<void>(CopyFromCStr(text)); }
CQORLStr::CQORLStr(char const *text, int32_t length) { static_cast<void>(CopyFromCStr(text, length)); }
// With a null handle or null storage nothing is assigned and the string stays as
// default-constructed.
CQORLStr::CQORLStr(LStr **const handle) {
  if (handle && *handle) static_cast<void>(CopyFromLStr(handle));  // as above: empty on exhausted memory
}

// Null both without storage and when the count is zero or negative, so an empty string yields null
// rather than a pointer to no bytes; callers must check for null.
char const *CQORLStr::GetReadPtr() const {
  LStrHandle h = text_.Handle();
  return h && *h && (*h)->cnt > 0 ? reinterpret_cast<char const *>((*h)->str) : nullptr;
}

char *CQORLStr::GetWritePtr() {
  LStrHandle h = text_.Handle();
  return h && *h && (*h)->cnt > 0 ? reinterpret_cast<char *>((*h)->str) : nullptr;
}

int32_t CQORLStr::SetSize(int32_t size, bool) { return text_.Resize(size); }

MgErr CQORLStr::CopyFromCStr(char const *text) {
  return text_.Assign(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}
MgErr CQORLStr::CopyFromCStr(char const *text, int32_t length) { return text_.Assign(text, text ? length : 0); }
MgErr CQORLStr::CopyFromLStr(LStr **const handle) {
  if (!handle || !*handle) return text_.Assign(nullptr, 0);
  return text_.Assign(reinterpret_cast<char const *>((*handle)->str), (*handle)->cnt > 0 ? (*handle)->cnt : 0);
}

void CQORLStr::CopyToCStr(int32_t size, char *buffer) const {
  if (!buffer || size < 1) {
    FUNDO_DEBUG_REPORT(kDebugFatal, kIdSize, "");
    return;
  }
  text_.CopyToCStr(buffer, size);
}

void CQORLStr::CopyToPStr(unsigned char *buffer) const { text_.CopyToPStr(buffer); }

// ---- CQORStrBase ----------------------------------------------------------------------

template <class T>
int32_t CQORStrBase<T>::QueryInterface(VXIID const &iid, void **out) {
  // One byte per character answers the narrow-string identifier, char16_t the wide one; each
  // instantiation recognises only its own besides the base identifier.
  VXIID const &own = sizeof(T) == 1 ? IID_IQORStr : IID_IQORWStr;
  if (IsUnknown(iid) || iid == own) {
    if (out) *out = this;
    AddRef();
    return VXResult::kOk;
  }
  if (out) *out = nullptr;
  return VXResult::kNoInterface;
}

template <class T>
uint32_t CQORStrBase<T>::Release() {
  // The decremented count is held in a local, so the return value never reads a member after
  // delete; from 1 it deletes and returns 0.
  int32_t left = --references_;
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

template <class T>
int32_t CQORStrBase<T>::SetSize(int32_t size, bool) {
  // New characters are zero-filled and allocation failures are swallowed; success is judged
  // afterwards by comparing sizes. A negative request becomes 0, so size -3 leaves size 0, 0 !=
  // -3, and kOutOfMemory is answered.
  try {
    text_.resize(static_cast<size_t>(size < 0 ? 0 : size), T(0));
  } catch (...) {
  }
  return static_cast<int32_t>(text_.size()) == size ? VXResult::kOk : VXResult::kOutOfMemory;
}

template class CQORStrBase<char>;
template class CQORStrBase<char16_t>;

// Two passes: the first call with no output gets the byte count needed, the buffer is sized to it,
// and the second must produce exactly that count, e.g. 5 and then 5, or the buffer is emptied and
// kFail returned.
int32_t AssignFromUtf16(IQORStr *buffer, char16_t const *text, int32_t length) {
  if (!buffer) return VXResult::kFail;
  if (!text || length <= 0) return buffer->SetSize(0, true);
  int32_t needed = oslayer::codepage::fromWide(oslayer::codepage::kAnsi, text, length, nullptr, 0);
  if (needed <= 0) {
    buffer->SetSize(0, true);
    return VXResult::kFail;
  }
  if (int32_t err = buffer->SetSize(needed, true)) return err;
  if (oslayer::codepage::fromWide(oslayer::codepage::kAnsi, text, length, buffer->GetWritePtr(), needed) != needed) {
    buffer->SetSize(0, true);
    return VXResult::kFail;
  }
  return VXResult::kOk;
}

// ---- blobs -------------------------------------------------------------------------------

CQORLBlob::~CQORLBlob() { delete text_; }
// All four forward to the owned string; without one, reads give null or 0 and SetSize answers
// kFail.
unsigned char const *CQORLBlob::GetReadPtr() const {
  return text_ ? reinterpret_cast<unsigned char const *>(text_->GetReadPtr()) : nullptr;
}
int32_t CQORLBlob::GetSize() const { return text_ ? text_->GetSize() : 0; }
unsigned char *CQORLBlob::GetWritePtr() {
  return text_ ? reinterpret_cast<unsigned char *>(text_->GetWritePtr()) : nullptr;
}
int32_t CQORLBlob::SetSize(int32_t size, bool exact) { return text_ ? text_->SetSize(size, exact) : VXResult::kFail; }

// An equal size succeeds at once; a non-exact shrink keeps the block and size_, so size_ 10 asked
// for 4 stays 10.
int32_t CQORLBlobNoDispose::SetSize(int32_t size, bool exact) {
  if (size == size_) return VXResult::kOk;
  if (size < size_ && !exact) return data_ ? VXResult::kOk : VXResult::kOutOfMemory;
  // A block handed in from outside is never disposed here, so any real resize of it is refused.
  if (foreign_) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdForeign,
                       "CQORLBlobNoDispose::SetSize(): Trying to free a pointer we didn't allocate");
    return VXResult::kFail;
  }
  // The old block is freed before the new one is made, so contents are not kept; size 0 leaves
  // data_ null and size_ 0 with kOk, and a failed allocation leaves size_ 0 with kOutOfMemory.
  if (data_) DSDisposePtr(data_);
  data_ = size > 0 ? DSNewPtr(static_cast<uint32_t>(size)) : nullptr;
  foreign_ = false;
  size_ = data_ ? size : 0;
  return size > 0 && !data_ ? VXResult::kOutOfMemory : VXResult::kOk;
}
