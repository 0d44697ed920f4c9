// qor/kelp/NarrowString.h - the narrow strings AsciiString, AnsiString and Utf8String.
//
// Three strings of 8-bit units with the design of the wide StringBase (same
// buffer rules, editing and search on bytes). They differ only where they
// meet UTF-16 text, in their case-insensitive comparison and in their
// serialized form:
//   AsciiString - code page "US-ASCII"; 4-byte length + 1, bytes, a 0 byte
//   AnsiString  - the system ANSI code page; serialized like AsciiString
//   Utf8String  - the library's UTF-8 coder; 4-byte length, bytes
// Narrow input is copied byte for byte; nothing validates or re-encodes it.
#pragma once

#include <cstdint>

#include "qor/kelp/StringCore.h"

namespace qor::kelp {

class StringBase;

enum class NarrowEncoding { kAscii, kAnsi, kUtf8 };

template <class D>
class NarrowString : public detail::StringCore<char> {
  using Core = detail::StringCore<char>;

 public:
  NarrowString() = default;
  NarrowString(const NarrowString &) = default;
  NarrowString(const D &other, uint32_t pos, uint32_t count) : Core(other, pos, count) {}
  NarrowString(uint32_t count, char ch) : Core(count, ch) {}
  NarrowString(const char *s);
  NarrowString(const char *s, uint32_t n) : Core(s, n) {}
  NarrowString(const char *first, const char *last) : Core(first, last) {}
  // A string of another narrow class: its bytes as they are. Without this
  // the build would go through StringBase and re-encode (an AsciiString
  // made from "caf\xC3\xA9" would read "caf?").
  template <class E>
  explicit NarrowString(const NarrowString<E> &other) : Core(other.CStr(), other.Length()) {}
  NarrowString(const StringBase &wide);
  NarrowString(const char16_t *s);
  NarrowString(const char16_t *s, uint32_t n);
  NarrowString(const char16_t *first, const char16_t *last);
  explicit NarrowString(WithCapacity capacity) : Core(capacity) {}

  D &Assign(const char *s, uint32_t n) {
    AssignUnits(s, n);
    return Self();
  }
  D &operator=(const NarrowString &other) {
    Core::operator=(other);
    return Self();
  }
  D &operator=(const char *s);
  D &operator=(const char16_t *s);

  D &operator+=(const NarrowString &s) { return Append(s, 0, npos); }
  D &Append(const NarrowString &s, uint32_t pos, uint32_t count);
  D &operator+=(const char *s);
  D &Append(const char *s, uint32_t n) {
    AppendUnits(s, n);
    return Self();
  }
  D &operator+=(char ch) {
    AppendFill(1, ch);
    return Self();
  }
  D &Append(uint32_t count, char ch) {
    AppendFill(count, ch);
    return Self();
  }
  D &operator+=(const StringBase &s);
  D &Append(const StringBase &s, uint32_t pos, uint32_t count);
  D &operator+=(const char16_t *s);
  D &Append(const char16_t *s, uint32_t n);

  D SubStr(uint32_t pos = 0, uint32_t count = npos) const;
  void Swap(D &other) noexcept { Core::Swap(other); }

  // Case-insensitive comparison (Utf8String: character-wise through the
  // default locale; the others: segment-wise across embedded NULs).
  int32_t CompareNoCase(const NarrowString &other) const;
  int32_t CompareNoCase(const char *s) const;
  int32_t CompareNoCase(uint32_t pos, uint32_t count, const char *s, uint32_t n = npos) const;

  // Serialized form; see the file comment.
  uint32_t SerializedSize() const;
  uint8_t *Serialize(uint8_t *&cursor, uint8_t *end) const;
  void Deserialize(const uint8_t *&cursor, const uint8_t *end);

  friend D operator+(const D &a, const D &b) { return NarrowString::Concat(a, b); }
  friend D operator+(const D &a, const StringBase &b) { return D(a) += b; }
  friend D operator+(const D &a, char b) { return D(a) += b; }
  friend D operator+(const D &a, const char *b) { return D(a) += b; }
  friend D operator+(const D &a, const char16_t *b) { return D(a) += b; }

  friend bool operator==(const D &a, const D &b) { return a.CompareNoCase(b) == 0; }
  friend bool operator!=(const D &a, const D &b) { return a.CompareNoCase(b) != 0; }
  friend bool operator<(const D &a, const D &b) { return a.CompareNoCase(b) < 0; }
  friend bool operator>(const D &a, const D &b) { return a.CompareNoCase(b) > 0; }
  friend bool operator==(const D &a, const char *b) { return a.CompareNoCase(b) == 0; }
  friend bool operator!=(const D &a, const char *b) { return a.CompareNoCase(b) != 0; }
  friend bool operator<(const D &a, const char *b) { return a.CompareNoCase(b) < 0; }
  friend bool operator>(const D &a, const char *b) { return a.CompareNoCase(b) > 0; }

 protected:
  static D Concat(const D &a, const D &b);

 private:
  D &Self() { return static_cast<D &>(*this); }
  void AssignWide(const char16_t *first, const char16_t *last);
  void AppendWide(const char16_t *first, const char16_t *last);
};

class AsciiString : public NarrowString<AsciiString> {
 public:
  static constexpr NarrowEncoding kEncoding = NarrowEncoding::kAscii;
  using NarrowString::NarrowString;
  using NarrowString::operator=;
  AsciiString() = default;
};

class AnsiString : public NarrowString<AnsiString> {
 public:
  static constexpr NarrowEncoding kEncoding = NarrowEncoding::kAnsi;
  using NarrowString::NarrowString;
  using NarrowString::operator=;
  AnsiString() = default;
};

class Utf8String : public NarrowString<Utf8String> {
 public:
  static constexpr NarrowEncoding kEncoding = NarrowEncoding::kUtf8;
  using NarrowString::NarrowString;
  using NarrowString::operator=;
  Utf8String() = default;
  // Case-sensitive form of the character-wise comparison.
  int32_t CompareCase(const Utf8String &other) const;
};

extern template class NarrowString<AsciiString>;
extern template class NarrowString<AnsiString>;
extern template class NarrowString<Utf8String>;

}  // namespace qor::kelp
