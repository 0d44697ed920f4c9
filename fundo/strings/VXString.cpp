// Counted-string owner and view.
#include "fundo/strings/VXString.h"

#include <algorithm>
#include <cstring>

// Manages counted strings held in LStr handles. VXString owns at most one handle: Assign and
// Resize create or resize it through DSSetHandleSizeOrNewHandle, and the destructor disposes it.
// CopyToCStr and CopyToPStr read its count and characters into caller buffers. VXSubString only
// points at characters someone else owns, using a static empty literal when there are none. The
// free functions fill an LStr the caller sized, order two handles, and swap two byte blocks.
VXString::~VXString() {
  if (handle_) DSDisposeHandle(reinterpret_cast<UHandle>(handle_));
}

MgErr VXString::Assign(char const *text, int32_t len) {
  if (len < 0 || (!text && len > 0)) return mgArgErr;
  UHandle h = reinterpret_cast<UHandle>(handle_);
  // The handle holds a 4-byte count followed by len characters, so len 10 asks for 14 bytes.
  // handle_ changes only after this succeeds.
  MgErr err = DSSetHandleSizeOrNewHandle(&h, static_cast<uint32_t>(sizeof(int32_t)) + static_cast<uint32_t>(len));
  if (err != mgNoErr) return err;
  // The handle may have been created or moved, so it is stored again before anything is written
  // through it.
  handle_ = reinterpret_cast<LStrHandle>(h);
  (*handle_)->cnt = len;
  if (len) std::memcpy((*handle_)->str, text, static_cast<size_t>(len));
  return mgNoErr;
}

MgErr VXString::Resize(int32_t len) {
  if (len < 0) return mgArgErr;
  // The old length is read before resizing so that only the new tail is zeroed; going from 3 to 8
  // zeroes bytes 3 to 7.
  int32_t old = Length();
  UHandle h = reinterpret_cast<UHandle>(handle_);
  MgErr err = DSSetHandleSizeOrNewHandle(&h, static_cast<uint32_t>(sizeof(int32_t)) + static_cast<uint32_t>(len));
  if (err != mgNoErr) return err;
  handle_ = reinterpret_cast<LStrHandle>(h);
  if (len > old) std::memset((*handle_)->str + old, 0, static_cast<size_t>(len - old));
  (*handle_)->cnt = len;
  return mgNoErr;
}

void VXString::CopyToCStr(char *out, int32_t size) const {
  if (!out || size <= 0) return;
  // One byte is kept for the NUL, so size 4 against a length of 10 copies 3 characters.
  int32_t n = std::min(Length(), size - 1);
  // When handle_ is NULL, Length is 0, so the guard also keeps it from being dereferenced.
  if (n > 0) std::memcpy(out, (*handle_)->str, static_cast<size_t>(n));
  out[n] = '\0';
}

void VXString::CopyToPStr(unsigned char *out) const {
  if (!out) return;
  int32_t n = std::min(Length(), 255);
  out[0] = static_cast<unsigned char>(n);
  if (n > 0) std::memcpy(out + 1, (*handle_)->str, static_cast<size_t>(n));
}

void VXSubString::Assign(LStr **const handle) {
  // A NULL handle and a zero or negative count all give the empty literal, so Data never returns
  // NULL.
  if (handle && *handle && (*handle)->cnt > 0) {
    data_ = reinterpret_cast<char const *>((*handle)->str);
    length_ = (*handle)->cnt;
  } else {
    data_ = "";
    length_ = 0;
  }
}

void VXSubString::AssignCStr(char const *text) {
  data_ = text ? text : "";
  length_ = static_cast<int32_t>(std::strlen(data_));
}

void CToLStr(char const *text, LStr *out) {
  if (!out) return;
  // Only the characters are written, with no terminator.
  size_t n = text ? std::strlen(text) : 0;
  out->cnt = static_cast<int32_t>(n);
  if (n) std::memcpy(out->str, text, n);
}

int32_t LHStrCmp(LStr **a, LStr **b) {
  // NULL handles and negative counts count as length 0, and a shared length of 0 skips memcmp, so
  // an empty side is never dereferenced.
  int32_t la = a && *a && (*a)->cnt > 0 ? (*a)->cnt : 0;
  int32_t lb = b && *b && (*b)->cnt > 0 ? (*b)->cnt : 0;
  int32_t shared = std::min(la, lb);
  int r = shared ? std::memcmp((*a)->str, (*b)->str, static_cast<size_t>(shared)) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  // With an equal common prefix the shorter string comes first, so "ab" against "abc" gives -1.
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

void SwapBlock(void *a, void *b, int32_t n) {
  if (!a || !b || n <= 0) return;
  std::swap_ranges(static_cast<uint8_t *>(a), static_cast<uint8_t *>(a) + n, static_cast<uint8_t *>(b));
}
