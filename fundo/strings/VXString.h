// fundo/strings/VXString.h - counted-string handles: an owner (VXString), a view
// (VXSubString), and plain conversions and comparisons.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

// Owns one LStr handle (NULL while empty).
class VXString {
 public:
  VXString() = default;
  ~VXString();
  VXString(const VXString &) = delete;
  VXString &operator=(const VXString &) = delete;

  // len characters from text (NULL text with len 0 empties it); 1 for a
  // negative length, 2 when memory runs out (the old text stays).
  FUNDO_NODISCARD MgErr Assign(char const *text, int32_t len);
  // New length; added characters are zero. 1 for a negative length.
  FUNDO_NODISCARD MgErr Resize(int32_t len);
  // NUL-terminated, cut to size - 1 characters; nothing for size 0.
  void CopyToCStr(char *out, int32_t size) const;
  // At most 255 characters.
  void CopyToPStr(unsigned char *out) const;
  int32_t Length() const { return handle_ ? (*handle_)->cnt : 0; }
  LStrHandle Handle() const { return handle_; }

 private:
  LStrHandle handle_ = nullptr;
};

// A view of characters someone else owns.
class VXSubString {
 public:
  void Assign(LStr **const handle);
  void AssignCStr(char const *text);
  char const *Data() const { return data_; }
  int32_t Length() const { return length_; }

 private:
  char const *data_ = "";
  int32_t length_ = 0;
};

// Copies a C string into an LStr the caller sized for it.
void CToLStr(char const *text, LStr *out);
// The order of two counted strings (NULL is empty): -1, 0 or 1.
int32_t LHStrCmp(LStr **a, LStr **b);
// Exchanges n bytes of two blocks that do not overlap.
void SwapBlock(void *a, void *b, int32_t n);

FUNDO_API_END
