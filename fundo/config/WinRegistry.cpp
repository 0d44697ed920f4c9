// fundo/config/WinRegistry.cpp - registry keys, values and enumerations over the
// settings store.
#include "fundo/config/WinRegistry.h"

#include <cstring>
#include <new>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "fundo/debug/VXExcept.h"
#include "oslayer/registry.h"

namespace reg = oslayer::reg;

namespace {

// Error codes stored in lastError_ for a bad argument and for failed allocation.
constexpr int32_t kInvalidParameter = 87;
constexpr int32_t kOutOfMemory = 14;
// These access masks are OR'ed with the view on every open and create, which is how a child opens
// in the same view as its parent.
constexpr uint32_t kKeyAllAccess = 0xF003F;
constexpr uint32_t kKeyRead = 0x20019;

// The length is taken with strlen, so text must not be NULL. One extra byte copies the terminator.
// Returns NULL when allocation fails.
char *CopyText(char const *text) {
  size_t n = std::strlen(text);
  char *copy = new (std::nothrow) char[n + 1];
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

class WinRegistryKey final : public IWinRegistryKey {
 public:
  // A root key when parentFullName is empty: it does not own its handle.
  WinRegistryKey(reg::Key handle, char const *parentFullName, char const *name, int32_t view)
      : handle_(handle), view_(view) {
    // A root key is built with parent "", which clears owns_. The full name joins parent and name
    // with a backslash, so "HKEY_LOCAL_MACHINE" and "SOFTWARE" give "HKEY_LOCAL_MACHINE\SOFTWARE".
    if (!parentFullName) ThrowVXExcept(mgArgErr, "Registry Key Parent Name cannot be NULL", __FILE__, __LINE__);
    owns_ = *parentFullName != '\0';
    std::string full = *parentFullName ? std::string(parentFullName) + "\\" + name : std::string(name);
    name_ = CopyText(name);
    fullName_ = CopyText(full.c_str());
    // The destructor does not run for a constructor that throws, so both copies are freed here
    // first. delete[] on a NULL one does nothing.
    if (!name_ || !fullName_) {
      delete[] name_;
      delete[] fullName_;
      ThrowVXExcept(mFullErr, "Out of Memory", __FILE__, __LINE__);
    }
  }
  ~WinRegistryKey() override {
    // Only child keys close their handle. Root keys hold the hive handle itself and never close
    // it.
    if (owns_ && handle_) lastError_ = static_cast<int32_t>(reg::closeKey(handle_));
    delete[] name_;
    delete[] fullName_;
    delete[] buffer_;
  }

  bool IsOpen() override { return handle_ != nullptr; }
  char const *GetName() override { return name_; }
  char const *GetFullName() override { return fullName_; }
  reg::Key Handle() const { return handle_; }
  int32_t View() const { return view_; }

  int32_t GetSubKeyCount() override {
    uint32_t n = 0;
    // Only the wanted count pointer is passed; the other queries stay NULL. On failure the answer
    // is -1 and the store error is in lastError_.
    lastError_ = static_cast<int32_t>(reg::queryInfoKey(handle_, &n, nullptr, nullptr, nullptr, nullptr));
    return lastError_ ? -1 : static_cast<int32_t>(n);
  }
  int32_t GetValueCount() override {
    uint32_t n = 0;
    lastError_ = static_cast<int32_t>(reg::queryInfoKey(handle_, nullptr, nullptr, &n, nullptr, nullptr));
    return lastError_ ? -1 : static_cast<int32_t>(n);
  }
  int32_t LastError() override { return lastError_; }

  FUNDO_NODISCARD MgErr OpenSubKey(std::string const &name, bool writable, IWinRegistryKey **out) override {
    return OpenSubKey(name.c_str(), writable, out);
  }
  FUNDO_NODISCARD MgErr OpenSubKey(char const *name, bool writable, IWinRegistryKey **out) override {
    // writable picks full access over read access. The lambda is handed to Open, which wraps the
    // new handle in a child that gets this key's full name and view.
    return Open(name, out, [&](reg::Key *h) {
      return reg::openKey(handle_, name, (writable ? kKeyAllAccess : kKeyRead) | static_cast<uint32_t>(view_), h);
    });
  }
  FUNDO_NODISCARD MgErr OpenSubKey(std::string const &name, IWinRegistryKey **out) override { return OpenSubKey(name, false, out); }
  FUNDO_NODISCARD MgErr OpenSubKey(char const *name, IWinRegistryKey **out) override { return OpenSubKey(name, false, out); }

  int32_t HasSubKey(std::string const &name) override { return HasSubKey(name.c_str()); }
  int32_t HasSubKey(char const *name) override {
    if (!name) {
      lastError_ = kInvalidParameter;
      return 1;
    }
    // The key is opened read-only and closed at once: success means 1, and any store error means
    // 0, with that error kept in lastError_.
    reg::Key h = nullptr;
    lastError_ = static_cast<int32_t>(reg::openKey(handle_, name, kKeyRead | static_cast<uint32_t>(view_), &h));
    if (lastError_) return 0;
    (void)reg::closeKey(h);  // only asked whether it opens
    return 1;
  }

  FUNDO_NODISCARD MgErr CreateSubKey(std::string const &name, IWinRegistryKey **out) override { return CreateSubKey(name.c_str(), out); }
  FUNDO_NODISCARD MgErr CreateSubKey(char const *name, IWinRegistryKey **out) override {
    return Open(name, out, [&](reg::Key *h) {
      // createKey opens the key when it is already there, so this call also works as an
      // open-for-writing.
      return reg::createKey(handle_, name, 0, kKeyAllAccess | static_cast<uint32_t>(view_), h, nullptr);
    });
  }

  FUNDO_NODISCARD MgErr EnumerateSubKeys(IWinRegistryKeyEnumeration **out) override;
  FUNDO_NODISCARD MgErr EnumerateValues(IWinRegistryValueEnumeration **out) override;

  char const *GetStringValue(std::string const &name) override { return GetStringValue(name.c_str()); }
  char const *GetStringValue(char const *name) override;
  char const *GetDefaultStringValue() override { return GetStringValue(static_cast<char const *>(nullptr)); }
  char const *GetValue(std::string const &name, int32_t *type, uint32_t *size) override {
    return GetValue(name.c_str(), type, size);
  }
  char const *GetValue(char const *name, int32_t *type, uint32_t *size) override {
    uint32_t t = 0, n = 0;
    // Two store calls: the first learns the type and the size, the second reads the value into
    // buffer_. The pointer returned belongs to this key and stays valid only until its next read.
    if (!Query(name, &t, &n)) return nullptr;
    if (!ReadInto(name, n)) return nullptr;
    if (type) *type = static_cast<int32_t>(t);
    if (size) *size = n;
    return buffer_;
  }

  FUNDO_NODISCARD MgErr SetStringValue(std::string const &name, std::string const &text) override {
    return SetStringValue(name.c_str(), text.c_str());
  }
  FUNDO_NODISCARD MgErr SetStringValue(char const *name, std::string const &text) override { return SetStringValue(name, text.c_str()); }
  FUNDO_NODISCARD MgErr SetStringValue(std::string const &name, char const *text) override { return SetStringValue(name.c_str(), text); }
  FUNDO_NODISCARD MgErr SetStringValue(char const *name, char const *text) override {
    if (!text) return BadArgument();
    // The size counts the terminating NUL, so "abc" is written as 4 bytes.
    return SetValue(name, static_cast<int32_t>(reg::Type::kSz), text, static_cast<uint32_t>(std::strlen(text) + 1));
  }
  FUNDO_NODISCARD MgErr SetDefaultStringValue(std::string const &text) override { return SetDefaultStringValue(text.c_str()); }
  FUNDO_NODISCARD MgErr SetDefaultStringValue(char const *text) override {
    return SetStringValue(static_cast<char const *>(nullptr), text);
  }
  FUNDO_NODISCARD MgErr SetSubKeyDefaultValue(std::string const &subKey, std::string const &text) override {
    return SetSubKeyDefaultValue(subKey.c_str(), text.c_str());
  }
  FUNDO_NODISCARD MgErr SetSubKeyDefaultValue(char const *subKey, std::string const &text) override {
    return SetSubKeyDefaultValue(subKey, text.c_str());
  }
  FUNDO_NODISCARD MgErr SetSubKeyDefaultValue(std::string const &subKey, char const *text) override {
    return SetSubKeyDefaultValue(subKey.c_str(), text);
  }
  FUNDO_NODISCARD MgErr SetSubKeyDefaultValue(char const *subKey, char const *text) override {
    if (!text) return BadArgument();
    reg::Key h = nullptr;
    // The subkey is created or opened with write access, gets its unnamed value and is closed
    // again. A NULL subKey is passed as "".
    lastError_ = static_cast<int32_t>(
        reg::createKey(handle_, subKey ? subKey : "", 0, kKeyAllAccess | static_cast<uint32_t>(view_), &h, nullptr));
    if (lastError_) return mgRegistryErr;
    lastError_ = static_cast<int32_t>(
        reg::setValue(h, nullptr, reg::Type::kSz, reinterpret_cast<uint8_t const *>(text), static_cast<uint32_t>(std::strlen(text))));
    (void)reg::closeKey(h);  // the value's result is what counts
    return lastError_ ? mgRegistryErr : mgNoErr;
  }
  FUNDO_NODISCARD MgErr SetValue(std::string const &name, int32_t type, void const *data, uint32_t size) override {
    return SetValue(name.c_str(), type, data, size);
  }
  FUNDO_NODISCARD MgErr SetValue(char const *name, int32_t type, void const *data, uint32_t size) override {
    lastError_ = static_cast<int32_t>(
        reg::setValue(handle_, name, static_cast<uint32_t>(type), static_cast<uint8_t const *>(data), size));
    return lastError_ ? mgRegistryErr : mgNoErr;
  }

  FUNDO_NODISCARD MgErr DeleteSubKeyTree(std::string const &name) override { return DeleteSubKeyTree(name.c_str()); }
  FUNDO_NODISCARD MgErr DeleteSubKeyTree(char const *name) override;

  FUNDO_NODISCARD MgErr Flush() override { return mgNoErr; }  // every write is already committed
  FUNDO_NODISCARD MgErr Close() override {
    // Closing a root key does nothing and clears the last error. For a child, handle_ is nulled so
    // the destructor and any second Close skip it.
    if (!owns_) {
      lastError_ = 0;
      return mgNoErr;
    }
    if (!handle_) return mgNoErr;
    lastError_ = static_cast<int32_t>(reg::closeKey(handle_));
    handle_ = nullptr;
    return lastError_ ? mgRegistryErr : mgNoErr;
  }
  void Release() override {
    // Root keys are function statics, so Release leaves them alone. A child deletes itself.
    if (owns_) delete this;
  }

 private:
  FUNDO_NODISCARD MgErr BadArgument() {
    lastError_ = kInvalidParameter;
    return mgArgErr;
  }

  template <class Call>
  FUNDO_NODISCARD MgErr Open(char const *name, IWinRegistryKey **out, Call &&call) {
    if (!name || !out) return BadArgument();
    *out = nullptr;
    reg::Key h = nullptr;
    lastError_ = static_cast<int32_t>(call(&h));
    if (lastError_) return mgRegistryErr;
    // Anything the child constructor throws, whether a VXExcept or bad_alloc, is reported as out
    // of memory, and the fresh handle is closed so it does not leak.
    try {
      *out = new WinRegistryKey(h, fullName_, name, view_);
      return mgNoErr;
    } catch (...) {
      (void)reg::closeKey(h);  // nothing will ever use it
      lastError_ = kOutOfMemory;
      return mFullErr;
    }
  }

  // This is called after every failed read, so a pointer that GetValue or GetStringValue returned
  // earlier is no longer valid.
  void FreeBuffer() {
    delete[] buffer_;
    buffer_ = nullptr;
    capacity_ = 0;
  }

  bool Query(char const *name, uint32_t *type, uint32_t *size) {
    // A NULL data pointer makes this a query for the type and byte size only.
    lastError_ = static_cast<int32_t>(reg::queryValue(handle_, name, type, nullptr, size));
    if (lastError_) FreeBuffer();
    return lastError_ == 0;
  }

  // Grows the buffer to `size` + 2 zeroed bytes and reads the value into it.
  bool ReadInto(char const *name, uint32_t size) {
    if (!Grow(size + 2)) return false;
    uint32_t n = size;
    // n is the value's size, not the capacity, so the two trailing bytes stay zero. A string
    // stored without a NUL, even a two-byte one, still ends inside the buffer.
    lastError_ = static_cast<int32_t>(reg::queryValue(handle_, name, nullptr, reinterpret_cast<uint8_t *>(buffer_), &n));
    if (lastError_) {
      FreeBuffer();
      return false;
    }
    return true;
  }

  bool Grow(uint32_t size) {
    // The buffer only grows. The whole capacity is zeroed even when it is reused: a 10-byte value
    // asks Grow(12), and a 20-byte buffer is kept and all 20 bytes are cleared.
    if (capacity_ < size) {
      char *bigger = new (std::nothrow) char[size];
      if (!bigger) {
        lastError_ = kOutOfMemory;
        FreeBuffer();
        return false;
      }
      delete[] buffer_;
      buffer_ = bigger;
      capacity_ = size;
    }
    std::memset(buffer_, 0, capacity_);
    return true;
  }

  reg::Key handle_ = nullptr;
  bool owns_ = true;
  char *name_ = nullptr;
  char *fullName_ = nullptr;
  char *buffer_ = nullptr;
  uint32_t capacity_ = 0;
  int32_t lastError_ = 0;
  int32_t view_ = 0;
};

char const *WinRegistryKey::GetStringValue(char const *name) {
  uint32_t type = 0, size = 0;
  if (!Query(name, &type, &size)) return nullptr;
  // Only the two string types pass. Any other type sets 87 and drops the buffer.
  if (type != reg::Type::kSz && type != reg::Type::kExpandSz) {
    lastError_ = kInvalidParameter;
    FreeBuffer();
    return nullptr;  // "Registery Value queried is not a string type" (4011)
  }
  if (!ReadInto(name, size)) return nullptr;
  if (type == reg::Type::kExpandSz) {
    try {
      // The expansion goes into a separate std::string first, because Grow then zeroes or replaces
      // buffer_, which still holds the source text.
      std::string expanded = reg::expandEnvironmentStrings(buffer_);
      if (!Grow(static_cast<uint32_t>(expanded.size() + 2))) return nullptr;
      std::memcpy(buffer_, expanded.c_str(), expanded.size() + 1);
    } catch (std::bad_alloc const &) {
      lastError_ = kOutOfMemory;
      FreeBuffer();
      return nullptr;
    }
  }
  return buffer_;
}

MgErr WinRegistryKey::DeleteSubKeyTree(char const *name) {
  IWinRegistryKey *opened = nullptr;
  if (MgErr err = OpenSubKey(name, true, &opened)) return err;
  // hold releases the opened child on every return below.
  AutoRelease<IWinRegistryKey> hold(opened);
  MgErr result = mgNoErr;
  try {
    if (opened->GetSubKeyCount() > 0) {
      std::vector<std::string> names;
      auto *sub = static_cast<WinRegistryKey *>(opened);
      char buffer[256];
      // All child names are gathered before any is deleted, because deleting while enumerating by
      // index would shift the indices that are still to come. The first nonzero result from
      // enumKey ends the list, and length comes back as the name's character count.
      for (uint32_t i = 0;; ++i) {
        uint32_t length = sizeof buffer;
        if (reg::enumKey(sub->Handle(), i, buffer, &length) != 0) break;
        names.emplace_back(buffer, length);
      }
      for (std::string const &child : names)
        if ((result = opened->DeleteSubKeyTree(child)) != mgNoErr) return result;
    }
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  // One tree holds both views: the 64-bit view deletes like the default one.
  lastError_ = static_cast<int32_t>(reg::deleteKey(handle_, name));
  return lastError_ ? mgRegistryErr : mgNoErr;
}

class WinRegistryValue final : public IWinRegistryValue {
 public:
  WinRegistryValue(WinRegistryKey *key, std::string const &name, std::vector<uint8_t> const &data, int32_t type)
      : type_(type) {
    // The name and the data are copied, so the value outlives the vectors that the enumeration
    // built it from. A failed copy throws bad_alloc, which the enumeration's Next catches.
    if (!key) ThrowVXExcept(mgArgErr, "Parent for Registry Value cannot be NULL", __FILE__, __LINE__);
    name_ = CopyText(name.c_str());
    // One byte more than the data, and zero: a string stored without its NUL
    // still ends inside the buffer.
    data_ = new (std::nothrow) char[data.size() + 1]();
    if (!name_ || !data_) {
      delete[] name_;
      delete[] data_;
      throw std::bad_alloc();
    }
    std::memcpy(data_, data.data(), data.size());
    size_ = static_cast<uint32_t>(data.size());
  }
  ~WinRegistryValue() override {
    delete[] name_;
    delete[] data_;
    delete[] expanded_;
  }
  char const *GetName() override { return name_; }
  char const *GetData() override { return data_; }
  uint32_t GetSize() override { return size_; }
  int32_t GetType() override { return type_; }
  int32_t LastError() override { return lastError_; }
  char const *GetString() override {
    // For kSz the stored bytes are returned as they are. kExpandSz is expanded once and cached in
    // expanded_. Every other type, and an empty value, answers NULL.
    if (size_ == 0) return nullptr;
    if (type_ == static_cast<int32_t>(reg::Type::kSz)) return data_;
    if (type_ != static_cast<int32_t>(reg::Type::kExpandSz)) return nullptr;
    if (!expanded_) {
      try {
        std::string text = reg::expandEnvironmentStrings(data_);
        expanded_ = new char[text.size() + 1];
        std::memcpy(expanded_, text.c_str(), text.size() + 1);
      } catch (std::bad_alloc const &) {
        lastError_ = kOutOfMemory;
        return nullptr;
      }
    }
    return expanded_;
  }
  void Release() override { delete this; }

 private:
  char *name_ = nullptr;
  char *data_ = nullptr;
  uint32_t size_ = 0;
  int32_t type_;
  char *expanded_ = nullptr;
  int32_t lastError_ = 0;
};

class WinRegistryKeyEnumeration final : public IWinRegistryKeyEnumeration {
 public:
  // key_ is not owned: the parent key must outlive the enumeration.
  explicit WinRegistryKeyEnumeration(WinRegistryKey *key) : key_(key) {
    if (!key) ThrowVXExcept(mgArgErr, "Parent for Registry Enumeration cannot be NULL", __FILE__, __LINE__);
  }
  ~WinRegistryKeyEnumeration() override {
    if (current_) current_->Release();
  }
  int32_t LastError() override { return lastError_; }
  IWinRegistryKey *GetCurrent() override { return current_; }
  // index_ starts at -1, so the first Next reads entry 0. Each Next releases the previous current
  // key, so a pointer from GetCurrent must not be kept across calls.
  bool Next() override {
    ++index_;
    if (current_) current_->Release();
    current_ = nullptr;
    uint32_t length = sizeof name_;
    // Any nonzero result ends the walk, including the store's end-of-list answer, which is then
    // left in lastError_.
    lastError_ = static_cast<int32_t>(reg::enumKey(key_->Handle(), static_cast<uint32_t>(index_), name_, &length));
    if (lastError_) return false;
    // Each child is opened read-only in the parent's view. On failure the parent's last error is
    // copied here.
    MgErr err = key_->OpenSubKey(name_, false, &current_);
    if (err) lastError_ = key_->LastError();
    return err == mgNoErr;
  }
  void Release() override { delete this; }

 private:
  int32_t index_ = -1;
  WinRegistryKey *key_;
  IWinRegistryKey *current_ = nullptr;
  int32_t lastError_ = 0;
  char name_[256] = {};
};

class WinRegistryValueEnumeration final : public IWinRegistryValueEnumeration {
 public:
  explicit WinRegistryValueEnumeration(WinRegistryKey *key) : key_(key) {
    if (!key) ThrowVXExcept(mgArgErr, "Parent for Registry Enumeration cannot be NULL", __FILE__, __LINE__);
  }
  ~WinRegistryValueEnumeration() override {
    if (current_) current_->Release();
  }
  int32_t LastError() override { return lastError_; }
  IWinRegistryValue *GetCurrent() override { return current_; }
  bool Next() override {
    ++index_;
    if (current_) current_->Release();
    current_ = nullptr;
    try {
      char probe[1];
      uint32_t nameLength = 1, dataSize = 0, type = 0;
      // The probe uses a one-character name buffer and no data buffer, to learn the name length
      // and data size. kMoreData is the expected answer to a buffer that is too small, so only
      // other errors stop.
      uint32_t err = reg::enumValue(key_->Handle(), static_cast<uint32_t>(index_), probe, &nameLength, &type, nullptr, &dataSize);
      if (err && err != reg::Error::kMoreData) {
        lastError_ = static_cast<int32_t>(err);
        return false;
      }
      // One extra element in each buffer leaves room for a terminator. After the real read, d
      // holds the actual byte count and data is trimmed to it.
      std::vector<char> name(nameLength + 1);
      std::vector<uint8_t> data(dataSize + 1);
      uint32_t n = static_cast<uint32_t>(name.size()), d = static_cast<uint32_t>(data.size());
      lastError_ = static_cast<int32_t>(
          reg::enumValue(key_->Handle(), static_cast<uint32_t>(index_), name.data(), &n, &type, data.data(), &d));
      if (lastError_) return false;
      data.resize(d);
      current_ = new WinRegistryValue(key_, std::string(name.data(), n), data, static_cast<int32_t>(type));
      return true;
    } catch (std::bad_alloc const &) {
      return false;
    }
  }
  void Release() override { delete this; }

 private:
  int32_t index_ = -1;
  WinRegistryKey *key_;
  IWinRegistryValue *current_ = nullptr;
  int32_t lastError_ = 0;
};

MgErr WinRegistryKey::EnumerateSubKeys(IWinRegistryKeyEnumeration **out) {
  if (!out) return mgArgErr;
  *out = new (std::nothrow) WinRegistryKeyEnumeration(this);
  if (*out) return mgNoErr;
  lastError_ = kOutOfMemory;
  return mFullErr;
}

MgErr WinRegistryKey::EnumerateValues(IWinRegistryValueEnumeration **out) {
  if (!out) return mgArgErr;
  *out = new (std::nothrow) WinRegistryValueEnumeration(this);
  if (*out) return mgNoErr;
  lastError_ = kOutOfMemory;
  return mFullErr;
}

}  // namespace

// AutoRelease::out calls this when it still held something; the held object is released right
// afterwards.
void ReportAutoDeletorMisuse() { FUNDO_DEBUG_REPORT(kDebugSerious, 0u, "AutoDeletor misuse"); }

IWinRegistryKey *WinRegistryRootKey(char const *name, int32_t view) {
  if (view == kRegistryDefaultView) {
    // There is one static root per view, built on the first call, and the name from that first
    // call stays for good. Its empty parent marks it as not owning, so Close and Release leave it
    // alone.
    static WinRegistryKey root(reg::hiveKey(reg::Hive::LocalMachine), "", name, kRegistryDefaultView);
    return &root;
  }
  if (view == kRegistry64View) {
    static WinRegistryKey root(reg::hiveKey(reg::Hive::LocalMachine), "", name, kRegistry64View);
    return &root;
  }
  // Only the two known views, 0 and 256, are accepted; any other view is reported as fatal and
  // answers NULL.
  FUNDO_DEBUG_REPORT_PARTS(kDebugFatal, 0u, "Requested unknown registry view ", view, " for key ", name);
  return nullptr;
}

IWinRegistryKey *WinRegistryLocalMachine(int32_t view) { return WinRegistryRootKey("HKEY_LOCAL_MACHINE", view); }
