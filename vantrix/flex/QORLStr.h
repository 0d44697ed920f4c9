// vantrix/flex/QORLStr.h - the small component-style buffer objects strings and
// byte blocks cross the flex-data interface in: the receiver asks for a
// size, a pointer to read or write, and resizes the buffer to what it
// needs, without knowing how the buffer stores its bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/strings/VXString.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// An interface identifier.
struct VXIID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
bool operator==(VXIID const &a, VXIID const &b);

namespace VXResult {
constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
}  // namespace VXResult

extern VXIID const IID_IUnknown;
extern VXIID const IID_IQORStr;
extern VXIID const IID_IQORWStr;

// The three operations every interface here starts with.
class IUnknown {
 public:
  virtual int32_t QueryInterface(VXIID const &iid, void **out) = 0;  // 0
  virtual uint32_t AddRef() = 0;                                     // 1
  virtual uint32_t Release() = 0;                                    // 2

 protected:
  ~IUnknown() = default;
};

template <class T>
class IQORBuffer : public IUnknown {
 public:
  virtual T const *GetReadPtr() const = 0;               // 3
  virtual int32_t GetSize() const = 0;                   // 4
  virtual T *GetWritePtr() = 0;                          // 5
  virtual int32_t SetSize(int32_t size, bool exact) = 0;  // 6
  virtual ~IQORBuffer() = default;                       // 7
};

using IQORStr = IQORBuffer<char>;
using IQORWStr = IQORBuffer<char16_t>;
using IQORBlob = IQORBuffer<unsigned char>;

// Characters in a core-library string handle (no terminating NUL). Owned by
// whoever makes it: AddRef and Release do nothing.
class CQORLStr : public IQORStr {
 public:
  explicit CQORLStr(char const *text);
  CQORLStr(char const *text, int32_t length);
  explicit CQORLStr(LStr **const handle);
  ~CQORLStr() override = default;
  int32_t QueryInterface(VXIID const &, void **) override { return VXResult::kFail; }
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  char const *GetReadPtr() const override;
  int32_t GetSize() const override { return text_.Length(); }
  char *GetWritePtr() override;
  int32_t SetSize(int32_t size, bool exact) override;

  FUNDO_NODISCARD MgErr CopyFromCStr(char const *text);
  FUNDO_NODISCARD MgErr CopyFromCStr(char const *text, int32_t length);
  FUNDO_NODISCARD MgErr CopyFromLStr(LStr **const handle);
  // A buffer of at least one character is required (level 4 otherwise).
  void CopyToCStr(int32_t size, char *buffer) const;
  void CopyToPStr(unsigned char *buffer) const;

 private:
  VXString text_;
};

// A standard string of the element type with an atomic reference count,
// starting at 1; the last Release deletes it.
template <class T>
class CQORStrBase : public IQORBuffer<T> {
 public:
  CQORStrBase() = default;
  explicit CQORStrBase(std::basic_string<T> text) : text_(std::move(text)) {}
  int32_t QueryInterface(VXIID const &iid, void **out) override;
  uint32_t AddRef() override { return static_cast<uint32_t>(++references_); }
  uint32_t Release() override;
  T const *GetReadPtr() const override { return text_.data(); }
  int32_t GetSize() const override { return static_cast<int32_t>(text_.size()); }
  T *GetWritePtr() override { return text_.data(); }
  int32_t SetSize(int32_t size, bool exact) override;

 private:
  std::atomic<int32_t> references_{1};
  std::basic_string<T> text_;
};

using CQORStr = CQORStrBase<char>;
using CQORWStr = CQORStrBase<char16_t>;
// Made once, in QORLStr.cpp, and exported from there: a user elsewhere in the
// library takes those members instead of a hidden copy of its own.
extern template class CQORStrBase<char>;
extern template class CQORStrBase<char16_t>;

// A narrow buffer holding UTF-16 text in the ANSI code page (UTF-8); a
// failed conversion leaves it empty and answers the error.
int32_t AssignFromUtf16(IQORStr *buffer, char16_t const *text, int32_t length);

// The bytes of a string buffer it owns and destroys.
class CQORLBlob : public IQORBlob {
 public:
  explicit CQORLBlob(IQORStr *owned) : text_(owned) {}
  ~CQORLBlob() override;
  int32_t QueryInterface(VXIID const &, void **) override { return VXResult::kFail; }
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  unsigned char const *GetReadPtr() const override;
  int32_t GetSize() const override;
  unsigned char *GetWritePtr() override;
  int32_t SetSize(int32_t size, bool exact) override;

 private:
  IQORStr *text_;
};

// A raw block; a foreign block (supplied by someone else) is never freed
// and cannot be resized. The object never frees its block: whoever asked
// for the blob takes it.
class CQORLBlobNoDispose : public IQORBlob {
 public:
  CQORLBlobNoDispose() = default;
  CQORLBlobNoDispose(unsigned char *data, int32_t size, bool foreign) : data_(data), size_(size), foreign_(foreign) {}
  int32_t QueryInterface(VXIID const &, void **) override { return VXResult::kFail; }
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  unsigned char const *GetReadPtr() const override { return data_; }
  int32_t GetSize() const override { return size_; }
  unsigned char *GetWritePtr() override { return data_; }
  int32_t SetSize(int32_t size, bool exact) override;
  unsigned char *TakeBlock() {
    unsigned char *block = data_;
    data_ = nullptr;
    size_ = 0;
    return block;
  }

 private:
  unsigned char *data_ = nullptr;
  int32_t size_ = 0;
  bool foreign_ = false;
};

VANTRIX_API_END
