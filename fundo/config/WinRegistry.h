// fundo/config/WinRegistry.h - the settings store through four small interfaces:
// keys, values and the enumerations of both.
//
// A key remembers its full name, the view it was opened in and the last
// Win32 error; children inherit the view. Root keys live for the process and
// ignore Release. Results are MgErr: 0, 1 (NULL argument, last error 87),
// 2 (no memory, last error 14), 4000 (a store call failed: its error is the
// last error), 4011 (a string asked of a value that is not a string), 42 (an
// expanded text that did not fit).
#pragma once

#include <cstdint>
#include <string>

#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

constexpr MgErr mgRegistryErr = 4000;
constexpr MgErr mgRegistryNotStringErr = 4011;

constexpr int32_t kRegistryDefaultView = 0;
constexpr int32_t kRegistry64View = 256;

class IWinRegistryKeyEnumeration;
class IWinRegistryValueEnumeration;

class IWinRegistryKey {
 public:
  virtual ~IWinRegistryKey() = default;
  virtual bool IsOpen() = 0;
  virtual char const *GetName() = 0;
  virtual char const *GetFullName() = 0;
  virtual int32_t GetSubKeyCount() = 0;
  virtual int32_t GetValueCount() = 0;
  virtual int32_t LastError() = 0;
  FUNDO_NODISCARD virtual MgErr OpenSubKey(std::string const &name, bool writable, IWinRegistryKey **out) = 0;
  FUNDO_NODISCARD virtual MgErr OpenSubKey(char const *name, bool writable, IWinRegistryKey **out) = 0;
  FUNDO_NODISCARD virtual MgErr OpenSubKey(std::string const &name, IWinRegistryKey **out) = 0;
  FUNDO_NODISCARD virtual MgErr OpenSubKey(char const *name, IWinRegistryKey **out) = 0;
  virtual int32_t HasSubKey(std::string const &name) = 0;
  virtual int32_t HasSubKey(char const *name) = 0;
  FUNDO_NODISCARD virtual MgErr CreateSubKey(std::string const &name, IWinRegistryKey **out) = 0;
  FUNDO_NODISCARD virtual MgErr CreateSubKey(char const *name, IWinRegistryKey **out) = 0;
  FUNDO_NODISCARD virtual MgErr EnumerateSubKeys(IWinRegistryKeyEnumeration **out) = 0;
  FUNDO_NODISCARD virtual MgErr EnumerateValues(IWinRegistryValueEnumeration **out) = 0;
  virtual char const *GetStringValue(std::string const &name) = 0;
  virtual char const *GetStringValue(char const *name) = 0;
  virtual char const *GetDefaultStringValue() = 0;
  virtual char const *GetValue(std::string const &name, int32_t *type, uint32_t *size) = 0;
  virtual char const *GetValue(char const *name, int32_t *type, uint32_t *size) = 0;
  FUNDO_NODISCARD virtual MgErr SetStringValue(std::string const &name, std::string const &text) = 0;
  FUNDO_NODISCARD virtual MgErr SetStringValue(char const *name, std::string const &text) = 0;
  FUNDO_NODISCARD virtual MgErr SetStringValue(std::string const &name, char const *text) = 0;
  FUNDO_NODISCARD virtual MgErr SetStringValue(char const *name, char const *text) = 0;
  FUNDO_NODISCARD virtual MgErr SetDefaultStringValue(std::string const &text) = 0;
  FUNDO_NODISCARD virtual MgErr SetDefaultStringValue(char const *text) = 0;
  FUNDO_NODISCARD virtual MgErr SetSubKeyDefaultValue(std::string const &subKey, std::string const &text) = 0;
  FUNDO_NODISCARD virtual MgErr SetSubKeyDefaultValue(char const *subKey, std::string const &text) = 0;
  FUNDO_NODISCARD virtual MgErr SetSubKeyDefaultValue(std::string const &subKey, char const *text) = 0;
  FUNDO_NODISCARD virtual MgErr SetSubKeyDefaultValue(char const *subKey, char const *text) = 0;
  FUNDO_NODISCARD virtual MgErr SetValue(std::string const &name, int32_t type, void const *data, uint32_t size) = 0;
  FUNDO_NODISCARD virtual MgErr SetValue(char const *name, int32_t type, void const *data, uint32_t size) = 0;
  FUNDO_NODISCARD virtual MgErr DeleteSubKeyTree(std::string const &name) = 0;
  FUNDO_NODISCARD virtual MgErr DeleteSubKeyTree(char const *name) = 0;
  FUNDO_NODISCARD virtual MgErr Flush() = 0;
  FUNDO_NODISCARD virtual MgErr Close() = 0;
  virtual void Release() = 0;
};

class IWinRegistryValue {
 public:
  virtual ~IWinRegistryValue() = default;
  virtual char const *GetName() = 0;
  virtual char const *GetData() = 0;
  virtual uint32_t GetSize() = 0;
  virtual int32_t GetType() = 0;
  virtual int32_t LastError() = 0;
  virtual char const *GetString() = 0;
  virtual void Release() = 0;
};

class IWinRegistryKeyEnumeration {
 public:
  virtual ~IWinRegistryKeyEnumeration() = default;
  virtual int32_t LastError() = 0;
  virtual IWinRegistryKey *GetCurrent() = 0;
  virtual bool Next() = 0;
  virtual void Release() = 0;
};

class IWinRegistryValueEnumeration {
 public:
  virtual ~IWinRegistryValueEnumeration() = default;
  virtual int32_t LastError() = 0;
  virtual IWinRegistryValue *GetCurrent() = 0;
  virtual bool Next() = 0;
  virtual void Release() = 0;
};

// The root key of HKEY_LOCAL_MACHINE in a view (0 or 256); any other view is a
// programming error (level 4) and NULL.
IWinRegistryKey *WinRegistryRootKey(char const *name, int32_t view);
IWinRegistryKey *WinRegistryLocalMachine(int32_t view);

// A scoped owner that releases what it holds.
template <class T>
class AutoRelease {
 public:
  explicit AutoRelease(T *held = nullptr) : held_(held) {}
  ~AutoRelease() {
    if (held_) held_->Release();
  }
  AutoRelease(AutoRelease const &) = delete;
  AutoRelease &operator=(AutoRelease const &) = delete;
  T *get() const { return held_; }
  T *operator->() const { return held_; }
  // For use as an output argument; what was held is released first.
  T **out();

 private:
  T *held_;
};

void ReportAutoDeletorMisuse();

template <class T>
T **AutoRelease<T>::out() {
  if (held_) {
    ReportAutoDeletorMisuse();
    held_->Release();
    held_ = nullptr;
  }
  return &held_;
}

FUNDO_API_END
