// qor/kelp/NarrowString.cpp - the narrow string classes.
#include "qor/kelp/NarrowString.h"

#include <algorithm>
#include <cstring>
#include <locale>

#include "oslayer/collate.h"
#include "qor/kelp/Exception.h"
#include "qor/kelp/Memory.h"
#include "qor/kelp/NumericCast.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/Serialization.h"
#include "qor/kelp/StringBase.h"
#include "qor/kelp/Utf8.h"
#include "qor/kelp/internal/Transcode.h"
#include "qor/kelp/osdep/CharacterAttributes.h"

namespace qor::kelp {
namespace {

constexpr const char *kFile = "qor\\kelp\\StringBase";

int CompareNoCaseBytes(const char *a, int32_t countA, const char *b, int32_t countB) {
  switch (oslayer::collate::compare(true, a, countA, b, countB)) {
    case oslayer::collate::Order::kLess: return -1;
    case oslayer::collate::Order::kGreater: return 1;
    default: return 0;
  }
}

// Character-wise comparison of UTF-8 ranges; with ignoreCase both
// characters are upper-cased by the default locale first.
int32_t CompareUtf8(const char *a, const char *aEnd, const char *b, const char *bEnd, bool ignoreCase) {
  const std::ctype<wchar_t> *facet = nullptr;
  // The locale is held in a local so the facet reference taken from it stays valid for the whole
  // loop.
  std::locale locale;
  if (ignoreCase) {
    locale = osdep::DefaultLocale();
    facet = &std::use_facet<std::ctype<wchar_t>>(locale);
  }
  while (a < aEnd && b < bEnd) {
    char16_t ca;
    char16_t cb;
    // Each call decodes one character and moves its pointer past the bytes it used, so the two
    // sides may advance by different byte counts.
    a = Utf8ToWide::DecodeChar(a, aEnd, ca);
    b = Utf8ToWide::DecodeChar(b, bEnd, cb);
    if (facet) {
      ca = static_cast<char16_t>(facet->toupper(static_cast<wchar_t>(ca)));
      cb = static_cast<char16_t>(facet->toupper(static_cast<wchar_t>(cb)));
    }
    // Case is already folded above, so the collation compare itself is case-sensitive.
    auto order = oslayer::collate::compare(false, &ca, 1, &cb, 1);
    if (order == oslayer::collate::Order::kLess) return -1;
    if (order == oslayer::collate::Order::kGreater) return 1;
  }
  // The remainders are bytes, not characters: "ab" against "abc" leaves 0 and 1 bytes, giving -1.
  return NumericCast<int32_t>(int64_t(aEnd - a) - int64_t(bEnd - b));
}

}  // namespace

template <class D>
NarrowString<D>::NarrowString(const char *s) : Core(s, qor_kelp_internal::TextLength(s)) {}

template <class D>
NarrowString<D>::NarrowString(const StringBase &wide) {
  // Wide text is always re-encoded through D::kEncoding by AssignWide.
  AssignWide(wide.Begin(), wide.End());
}

template <class D>
NarrowString<D>::NarrowString(const char16_t *s) {
  if (s) AssignWide(s, s + qor_kelp_internal::TextLength(s));
}

template <class D>
NarrowString<D>::NarrowString(const char16_t *s, uint32_t n) {
  if (s) AssignWide(s, s + n);
}

template <class D>
NarrowString<D>::NarrowString(const char16_t *first, const char16_t *last) {
  if (first) {
    // The cast result is discarded; it only checks that the range length fits 32 bits, throwing
    // OutOfRange before any conversion.
    NumericCast<uint32_t>(uint64_t(last - first));
    AssignWide(first, last);
  }
}

template <class D>
void NarrowString<D>::AssignWide(const char16_t *first, const char16_t *last) {
  // A null or empty range still installs a zero-length buffer, replacing the old contents.
  if (!first || first == last) {
    Adopt(AllocateUnits(0), 0, 0);
    return;
  }
  // A counting pass sizes the buffer first; the conversion may then write fewer units, and count
  // is kept as the capacity.
  uint32_t count = qor_kelp_internal::WideToNarrowCount(first, last, D::kEncoding);
  char *buffer = AllocateUnits(count);
  uint32_t n;
  try {
    n = qor_kelp_internal::WideToNarrow(first, last, D::kEncoding, buffer, count);
  } catch (...) {
    // The buffer has not been adopted yet, so it is freed here and the string keeps its old
    // contents.
    FreeMemory(buffer);
    throw;
  }
  Adopt(buffer, n, count);
}

template <class D>
void NarrowString<D>::AppendWide(const char16_t *first, const char16_t *last) {
  if (!first || first == last) return;
  uint32_t count = qor_kelp_internal::WideToNarrowCount(first, last, D::kEncoding);
  // Makes room for count more units so the conversion can write straight at end_.
  Grow(count);
  uint32_t n;
  try {
    n = qor_kelp_internal::WideToNarrow(first, last, D::kEncoding, end_, count);
  } catch (...) {
    *end_ = 0;
    throw;
  }
  // The length grows only after the conversion succeeded.
  SetLength(Length() + n);
}

template <class D>
D &NarrowString<D>::operator=(const char *s) {
  AssignUnits(s ? s : "", qor_kelp_internal::TextLength(s));
  return Self();
}

template <class D>
D &NarrowString<D>::operator=(const char16_t *s) {
  // A null pointer gives the empty range (s, s), which empties the string.
  AssignWide(s, s ? s + qor_kelp_internal::TextLength(s) : s);
  return Self();
}

template <class D>
D &NarrowString<D>::Append(const NarrowString &s, uint32_t pos, uint32_t count) {
  // ClipCount checks pos against s and limits count to what remains there.
  uint32_t n = s.ClipCount(pos, count, 699);
  AppendUnits(s.begin_ + pos, n);
  return Self();
}

template <class D>
D &NarrowString<D>::operator+=(const char *s) {
  AppendUnits(s, qor_kelp_internal::TextLength(s));
  return Self();
}

template <class D>
D &NarrowString<D>::operator+=(const StringBase &s) {
  AppendWide(s.Begin(), s.End());
  return Self();
}

template <class D>
D &NarrowString<D>::Append(const StringBase &s, uint32_t pos, uint32_t count) {
  uint32_t length = s.Length();
  // pos equal to the length is allowed and appends nothing.
  if (pos > length) detail::ThrowStringOffset(699);
  const char16_t *first = s.Begin() + pos;
  // count is clipped to the rest, so npos appends everything from pos.
  AppendWide(first, first + std::min(count, length - pos));
  return Self();
}

template <class D>
D &NarrowString<D>::operator+=(const char16_t *s) {
  if (s) AppendWide(s, s + qor_kelp_internal::TextLength(s));
  return Self();
}

template <class D>
D &NarrowString<D>::Append(const char16_t *s, uint32_t n) {
  if (s) AppendWide(s, s + n);
  return Self();
}

template <class D>
D NarrowString<D>::Concat(const D &a, const D &b) {
  uint32_t la = a.Length();
  uint32_t lb = b.Length();
  // A total past 32 bits throws OutOfRange before anything is allocated.
  uint32_t total = SafeAdd(la, lb);
  D result(WithCapacity{total});
  std::memcpy(result.begin_, a.begin_, la);
  std::memcpy(result.begin_ + la, b.begin_, lb);
  result.SetLength(total);
  return result;
}

template <class D>
D NarrowString<D>::SubStr(uint32_t pos, uint32_t count) const {
  uint32_t n = SubStrCount(pos, count);
  return D(begin_ + pos, n);
}

template <class D>
int32_t NarrowString<D>::CompareNoCase(const NarrowString &other) const {
  // Chosen at compile time: Utf8String compares character by character through the locale, the
  // others byte-wise by segments across embedded NULs.
  if constexpr (D::kEncoding == NarrowEncoding::kUtf8) {
    return CompareUtf8(begin_, end_, other.begin_, other.end_, true);
  } else {
    return detail::SegmentCompare<char>(begin_, end_, other.begin_, other.end_, &CompareNoCaseBytes);
  }
}

template <class D>
int32_t NarrowString<D>::CompareNoCase(const char *s) const {
  if (!s) s = "";
  if constexpr (D::kEncoding == NarrowEncoding::kUtf8) {
    // Uses TextLength(begin_) rather than Length(), so this form compares only up to the string's
    // first NUL.
    return CompareUtf8(begin_, begin_ + qor_kelp_internal::TextLength(begin_), s, s + qor_kelp_internal::TextLength(s), true);
  } else {
    return CompareNoCaseBytes(begin_, -1, s, -1);
  }
}

template <class D>
int32_t NarrowString<D>::CompareNoCase(uint32_t pos, uint32_t count, const char *s, uint32_t n) const {
  // Copies the selected part and the text into temporaries and compares those; n == npos takes s
  // as NUL-terminated, and a null s gives an empty text.
  D part(static_cast<const D &>(*this), pos, count);
  D text = n == npos ? D(s) : D(s, s ? n : 0u);
  return part.CompareNoCase(text);
}

template <class D>
uint32_t NarrowString<D>::SerializedSize() const {
  uint32_t size = Length();
  bool overflow = false;
  // Non-UTF-8 forms add the trailing 0 byte; e.g. "abc" gives 3 + 1 + 4 = 8 as AnsiString and 7 as
  // Utf8String.
  if constexpr (D::kEncoding != NarrowEncoding::kUtf8) AddNoThrow(size, 1u, overflow);
  AddNoThrow(size, 4u, overflow);
  // Overflow is reported as 0xFFFFFFFF rather than a wrapped size.
  return overflow ? 0xFFFFFFFFu : size;
}

template <class D>
uint8_t *NarrowString<D>::Serialize(uint8_t *&cursor, uint8_t *end) const {
  // A text too long for the length field would go out under a wrong
  // length: refuse it before anything is written.
  uint64_t whole = uint64_t(Length()) + (D::kEncoding != NarrowEncoding::kUtf8 ? 5 : 4);
  if (whole > 0xFFFFFFFFull) throw exception::BufferOverflow();
  uint32_t size = SerializedSize();
  // The whole record is checked before the first write, so a buffer that is too small throws with
  // nothing written.
  CheckWritable(size, cursor, end);
  if (size < 4) throw exception::BufferOverflow();
  uint8_t *p = cursor;
  // The length field counts the bytes after it, terminator included: AnsiString "abc" writes 4,
  // then 'a' 'b' 'c' 0.
  WriteUInt32(size - 4, p, end);
  WriteBytes(begin_, Length(), p, end);
  if constexpr (D::kEncoding != NarrowEncoding::kUtf8) WriteByte(0, p, end);
  // Writes go through p, so cursor moves only once all of them succeeded.
  cursor = p;
  return cursor;
}

template <class D>
void NarrowString<D>::Deserialize(const uint8_t *&cursor, const uint8_t *end) {
  // Reads go through p, so on any throw the caller's cursor stays where it was.
  const uint8_t *p = cursor;
  uint32_t n = 0;
  ReadUInt32(n, p, end);
  CheckReadable(n, p, end);
  auto *bytes = reinterpret_cast<const char *>(p);
  uint32_t length = n;
  if constexpr (D::kEncoding != NarrowEncoding::kUtf8) {
    // Non-UTF-8 payloads must end in a 0 byte, which is dropped: n = 4 holding "abc" and 0 gives
    // length 3, while n = 0 throws.
    if (n == 0 || bytes[n - 1] != 0) detail::Throw<exception::DeserializationError>(kFile, 1660);
    length = n - 1;
  }
  Fit(length);
  std::memcpy(begin_, bytes, length);
  SetLength(length);
  // Skips the whole payload, including the dropped terminator.
  cursor = p + n;
}

int32_t Utf8String::CompareCase(const Utf8String &other) const {
  // The same character-wise walk without a facet, so no case folding.
  return CompareUtf8(begin_, end_, other.begin_, other.end_, false);
}

// These match the extern declarations in the header, so the members defined here are compiled once
// for the three string classes.
template class NarrowString<AsciiString>;
template class NarrowString<AnsiString>;
template class NarrowString<Utf8String>;

}  // namespace qor::kelp
