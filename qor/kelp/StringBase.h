// qor/kelp/StringBase.h - the library's UTF-16 string.
//
// A growable NUL-terminated buffer of 16-bit code units from the library
// allocator, with 32-bit checked lengths (see StringCore.h for the buffer
// rules). Its ==, !=, < and > ignore case, so every map keyed by it treats
// names that differ only in case as one key; Compare is the exact form.
// Narrow text given as const char* is in the system ANSI code page.
//
//   qor::kelp::StringBase name(u"Channel");
//   name += u"_1";
//   bool same = name == qor::kelp::StringBase(u"CHANNEL_1");  // true
#pragma once

#include <cstdint>

#include "qor/kelp/NarrowString.h"
#include "qor/kelp/StringCore.h"

namespace qor::kelp {

class StringBase : public detail::StringCore<char16_t> {
  using Core = detail::StringCore<char16_t>;

 public:
  StringBase() = default;
  StringBase(const StringBase &) = default;
  StringBase(const char16_t *s);
  StringBase(const char16_t *s, uint32_t n) : Core(s, n) {}
  StringBase(const char16_t *first, const char16_t *last) : Core(first, last) {}
  StringBase(uint32_t count, char16_t ch) : Core(count, ch) {}
  StringBase(const StringBase &other, uint32_t pos, uint32_t count) : Core(other, pos, count) {}
  StringBase(const char *s);
  StringBase(const char *s, uint32_t n);
  StringBase(const char *first, const char *last);
  StringBase(const AnsiString &s);
  StringBase(const AsciiString &s);
  StringBase(const Utf8String &s);

  StringBase &Assign(const char16_t *s, uint32_t n) {
    AssignUnits(s, n);
    return *this;
  }
  StringBase &operator=(const StringBase &other) {
    Core::operator=(other);
    return *this;
  }
  StringBase &operator=(const char16_t *s);
  StringBase &operator=(const char *s);
  StringBase &Assign(const char *s, uint32_t n);

  StringBase &operator+=(const char16_t *s);
  StringBase &Append(const char16_t *s, uint32_t n) {
    AppendUnits(s, n);
    return *this;
  }
  StringBase &operator+=(const StringBase &s) { return Append(s, 0, npos); }
  StringBase &Append(const StringBase &s, uint32_t pos, uint32_t count);
  StringBase &operator+=(char16_t ch) {
    AppendFill(1, ch);
    return *this;
  }
  StringBase &Append(uint32_t count, char16_t ch) {
    AppendFill(count, ch);
    return *this;
  }
  StringBase &operator+=(const char *s);
  StringBase &Append(const char *s, uint32_t n);
  StringBase &operator+=(const AnsiString &s) { return Append(s, 0, npos); }
  StringBase &Append(const AnsiString &s, uint32_t pos, uint32_t count);

  StringBase SubStr(uint32_t pos = 0, uint32_t count = npos) const;
  void Swap(StringBase &other) noexcept { Core::Swap(other); }

  // Case-insensitive, locale-aware comparison; only the sign counts.
  int32_t CompareNoCase(const StringBase &other) const;
  // Against a C string (both end at their first NUL; null is empty): -1, 0, 1.
  int32_t CompareNoCase(const char16_t *s) const;
  int32_t CompareNoCase(uint32_t pos, uint32_t count, const char16_t *s, uint32_t n = npos) const;

  // Serialized form: 4-byte UTF-8 byte count, then the UTF-8 bytes.
  uint32_t SerializedSize() const;
  // Answers the number of UTF-8 bytes written behind the length field.
  uint32_t Serialize(uint8_t *&cursor, uint8_t *end) const;
  void Deserialize(const uint8_t *&cursor, const uint8_t *end);

  friend StringBase operator+(const StringBase &a, const StringBase &b);
  friend StringBase operator+(const StringBase &a, const char16_t *b) { return StringBase(a) += b; }
  friend StringBase operator+(const StringBase &a, const char *b) { return StringBase(a) += b; }
  friend StringBase operator+(const StringBase &a, const AnsiString &b) { return StringBase(a) += b; }
  friend StringBase operator+(const StringBase &a, char16_t b) { return StringBase(a) += b; }

  friend bool operator==(const StringBase &a, const StringBase &b) { return a.CompareNoCase(b) == 0; }
  friend bool operator!=(const StringBase &a, const StringBase &b) { return a.CompareNoCase(b) != 0; }
  friend bool operator<(const StringBase &a, const StringBase &b) { return a.CompareNoCase(b) < 0; }
  friend bool operator>(const StringBase &a, const StringBase &b) { return a.CompareNoCase(b) > 0; }
  friend bool operator==(const StringBase &a, const char16_t *b) { return a.CompareNoCase(b) == 0; }
  friend bool operator!=(const StringBase &a, const char16_t *b) { return a.CompareNoCase(b) != 0; }
  friend bool operator<(const StringBase &a, const char16_t *b) { return a.CompareNoCase(b) < 0; }
  friend bool operator>(const StringBase &a, const char16_t *b) { return a.CompareNoCase(b) > 0; }

 private:
  explicit StringBase(WithCapacity capacity) : Core(capacity) {}
  template <class Narrow>
  friend class NarrowString;
  // Builds the text of narrow bytes in a fresh buffer and takes it over.
  void AssignNarrow(const char *first, const char *last, NarrowEncoding encoding);
  void AppendNarrow(const char *first, const char *last, NarrowEncoding encoding);
};

}  // namespace qor::kelp
