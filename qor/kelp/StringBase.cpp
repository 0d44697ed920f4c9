// qor/kelp/StringBase.cpp - the UTF-16 string: narrow text, comparison, serialization.
#include "qor/kelp/StringBase.h"

#include <algorithm>
#include <cstring>

#include "oslayer/collate.h"
#include "qor/kelp/Exception.h"
#include "qor/kelp/Memory.h"
#include "qor/kelp/NumericCast.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/Serialization.h"
#include "qor/kelp/Utf8.h"
#include "qor/kelp/internal/Transcode.h"

namespace qor::kelp {
namespace {

// Maps the collation order to -1, 0 or 1. A count of -1 is what the C-string overload of
// CompareNoCase passes for text that ends at its first NUL.
int CompareNoCaseUnits(const char16_t *a, int32_t countA, const char16_t *b, int32_t countB) {
  switch (oslayer::collate::compare(true, a, countA, b, countB)) {
    case oslayer::collate::Order::kLess: return -1;
    case oslayer::collate::Order::kGreater: return 1;
    default: return 0;  // equal, or the comparison failed
  }
}

}  // namespace

StringBase::StringBase(const char16_t *s) : Core(s, qor_kelp_internal::TextLength(s)) {}

// The default-constructed core already owns an empty buffer. AssignNarrow hands it to Adopt, which
// frees it when the decoded text is installed; a null s leaves the string empty.
StringBase::StringBase(const char *s) {
  if (s) AssignNarrow(s, s + std::strlen(s), NarrowEncoding::kAnsi);
}

StringBase::StringBase(const char *s, uint32_t n) {
  if (s) AssignNarrow(s, s + n, NarrowEncoding::kAnsi);
}

// The cast result is discarded: it only serves to reject a span longer than 32 bits before
// decoding starts.
StringBase::StringBase(const char *first, const char *last) {
  if (first) {
    NumericCast<uint32_t>(uint64_t(last - first));
    AssignNarrow(first, last, NarrowEncoding::kAnsi);
  }
}

StringBase::StringBase(const AnsiString &s) { AssignNarrow(s.Begin(), s.End(), NarrowEncoding::kAnsi); }
StringBase::StringBase(const AsciiString &s) { AssignNarrow(s.Begin(), s.End(), NarrowEncoding::kAscii); }
StringBase::StringBase(const Utf8String &s) { AssignNarrow(s.Begin(), s.End(), NarrowEncoding::kUtf8); }

// Counts the UTF-16 units first, so the new buffer is allocated once, at exactly count + 1 units.
// The decoder may write fewer units (n); n becomes the length while the capacity stays count. The
// old text stays intact until Adopt, and if decoding fails the new buffer is freed and the string
// is unchanged. Null or empty input installs a fresh buffer of capacity 0.
void StringBase::AssignNarrow(const char *first, const char *last, NarrowEncoding encoding) {
  if (!first || first == last) {
    Adopt(AllocateUnits(0), 0, 0);
    return;
  }
  uint32_t count = qor_kelp_internal::NarrowToWideCount(first, last, encoding);
  char16_t *buffer = AllocateUnits(count);
  uint32_t n;
  try {
    n = qor_kelp_internal::NarrowToWide(first, last, encoding, buffer, count);
  } catch (...) {
    FreeMemory(buffer);
    throw;
  }
  Adopt(buffer, n, count);
}

// Decodes in place behind the current end, after the growth rule has made room for count units. If
// decoding throws, end_ has not moved, so rewriting its terminator restores the old text over any
// units already written there.
void StringBase::AppendNarrow(const char *first, const char *last, NarrowEncoding encoding) {
  if (!first || first == last) return;
  uint32_t count = qor_kelp_internal::NarrowToWideCount(first, last, encoding);
  Grow(count);
  uint32_t n;
  try {
    n = qor_kelp_internal::NarrowToWide(first, last, encoding, end_, count);
  } catch (...) {
    *end_ = 0;
    throw;
  }
  SetLength(Length() + n);
}

StringBase &StringBase::operator=(const char16_t *s) {
  AssignUnits(s ? s : u"", qor_kelp_internal::TextLength(s));
  return *this;
}

StringBase &StringBase::operator=(const char *s) {
  AssignNarrow(s, s ? s + std::strlen(s) : s, NarrowEncoding::kAnsi);
  return *this;
}

StringBase &StringBase::Assign(const char *s, uint32_t n) {
  AssignNarrow(s, s ? s + n : s, NarrowEncoding::kAnsi);
  return *this;
}

StringBase &StringBase::operator+=(const char16_t *s) {
  AppendUnits(s, qor_kelp_internal::TextLength(s));
  return *this;
}

// Example: s of length 5 with pos 3 and count npos appends 2 units, while pos 6 throws. A source
// that is this very string is handled by the alias check in AppendUnits.
StringBase &StringBase::Append(const StringBase &s, uint32_t pos, uint32_t count) {
  uint32_t n = s.ClipCount(pos, count, 699);
  AppendUnits(s.begin_ + pos, n);
  return *this;
}

StringBase &StringBase::operator+=(const char *s) {
  AppendNarrow(s, s ? s + std::strlen(s) : s, NarrowEncoding::kAnsi);
  return *this;
}

StringBase &StringBase::Append(const char *s, uint32_t n) {
  AppendNarrow(s, s ? s + n : s, NarrowEncoding::kAnsi);
  return *this;
}

// Positions and counts here are bytes of the narrow text, not UTF-16 units. The clipping is done
// by hand the way ClipCount does it, because the source is narrow.
StringBase &StringBase::Append(const AnsiString &s, uint32_t pos, uint32_t count) {
  uint32_t length = s.Length();
  if (pos > length) detail::ThrowStringOffset(699);
  const char *first = s.Begin() + pos;
  AppendNarrow(first, first + std::min(count, length - pos), NarrowEncoding::kAnsi);
  return *this;
}

// SafeAdd rejects a total length beyond 32 bits. The result is allocated once with exactly total
// units and filled with memcpy at 2 bytes per unit. Example: "ab" + "cde" gives total 5, with b
// copied to offset 2. SetLength then writes the terminator.
StringBase operator+(const StringBase &a, const StringBase &b) {
  uint32_t la = a.Length();
  uint32_t lb = b.Length();
  uint32_t total = SafeAdd(la, lb);
  StringBase result(StringBase::WithCapacity{total});
  std::memcpy(result.begin_, a.begin_, size_t(la) * 2);
  std::memcpy(result.begin_ + la, b.begin_, size_t(lb) * 2);
  result.SetLength(total);
  return result;
}

// Example with length 10: pos 4 and count 3 give 3 units; count 20 would end at 24, past the end,
// and gives 6; pos 11 throws.
StringBase StringBase::SubStr(uint32_t pos, uint32_t count) const {
  uint32_t n = SubStrCount(pos, count);
  return StringBase(begin_ + pos, n);
}

int32_t StringBase::CompareNoCase(const StringBase &other) const {
  // Names and keys are mostly ASCII: while both texts are ASCII without NUL,
  // folding is A-Z to a-z unit by unit and the first difference decides. The
  // rest from the first other unit on compares as the whole would, since the
  // equal head folds one to one and folding is free of context.
  const char16_t *p = begin_;
  const char16_t *q = other.begin_;
  const size_t na = size_t(end_ - begin_);
  const size_t nb = size_t(other.end_ - other.begin_);
  const size_t n = na < nb ? na : nb;
  size_t i = 0;
  for (; i < n; ++i) {
    const char16_t a = p[i];
    const char16_t b = q[i];
    // A NUL stops the fast path because SegmentCompare treats NUL runs specially. A unit at or
    // above 0x80 needs the locale collation.
    if (a >= 0x80 || b >= 0x80 || a == 0 || b == 0) break;
    const char16_t fa = a >= u'A' && a <= u'Z' ? char16_t(a + 32) : a;
    const char16_t fb = b >= u'A' && b <= u'Z' ? char16_t(b + 32) : b;
    // Example: "A_" against "ab" folds to "a_" and "ab"; since '_' (0x5F) is below 'b', the result
    // is -1.
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (i == n) {
    if (na == nb) return 0;
    // One text ended; an ASCII unit other than NUL left in the other folds to one unit.
    const char16_t next = na < nb ? q[i] : p[i];
    // Example: "abc" against "abcd" stops at i = 3 with next 'd', giving -1. A NUL or non-ASCII
    // next unit instead goes on to the full comparison of the remainders.
    if (next != 0 && next < 0x80) return na < nb ? -1 : 1;
  }
  // i == 0 means no ASCII head was consumed, so both whole texts go to SegmentCompare.
  if (i == 0) return detail::SegmentCompare<char16_t>(begin_, end_, other.begin_, other.end_, &CompareNoCaseUnits);
  return detail::SegmentCompare<char16_t>(p + i, end_, q + i, other.end_, &CompareNoCaseUnits);
}

// Counts of -1 make the collation stop at the first NUL on both sides. Embedded NULs in this
// string therefore end the comparison, unlike in the segment-wise StringBase overload.
int32_t StringBase::CompareNoCase(const char16_t *s) const {
  return CompareNoCaseUnits(begin_, -1, s ? s : u"", -1);
}

// Both operands are copied into temporary strings so the segment-aware comparison applies. A pos
// past Length() throws in the substring constructor, n == npos reads s up to its NUL, and a null s
// with a count gives empty text.
int32_t StringBase::CompareNoCase(uint32_t pos, uint32_t count, const char16_t *s, uint32_t n) const {
  StringBase part(*this, pos, count);
  StringBase text = n == npos ? StringBase(s) : StringBase(s, s ? n : 0u);
  return part.CompareNoCase(text);
}

// 0xFFFFFFFB plus the 4-byte prefix is 0xFFFFFFFF, so while the count stays within that limit the
// sum cannot wrap.
uint32_t StringBase::SerializedSize() const {
  return static_cast<uint32_t>(WideToUtf8::Count(begin_, end_, 0xFFFFFFFBull)) + 4;
}

// Example: u"Hé" needs 1 + 2 UTF-8 bytes, so size is 7, the prefix holds 3 and 3 is returned.
// Writing goes through the local p, and cursor moves only after encoding, so a throw from
// CheckWritable leaves the caller's cursor where it was.
uint32_t StringBase::Serialize(uint8_t *&cursor, uint8_t *end) const {
  // A text whose UTF-8 form does not fit the length field would be cut:
  // refuse it before anything is written.
  uint64_t bytes = WideToUtf8::Count(begin_, end_);
  if (bytes > 0xFFFFFFFBull) throw exception::BufferOverflow();
  uint32_t size = static_cast<uint32_t>(bytes) + 4;
  CheckWritable(size, cursor, end);
  uint8_t *p = cursor;
  WriteUInt32(size - 4, p, end);
  auto *out = reinterpret_cast<char *>(p);
  size_t n = WideToUtf8::EncodeAll(begin_, end_, out, out + (size - 4));
  cursor = p + n;
  return static_cast<uint32_t>(n);
}

// Reads through a local p so the caller's cursor moves only at the end. CheckReadable confirms all
// n bytes are present before any decoding. The UTF-16 count is taken first so that Fit can size
// the buffer, and the decoded unit count becomes the length. Example: the 3 bytes of "Hé" give
// count 2.
void StringBase::Deserialize(const uint8_t *&cursor, const uint8_t *end) {
  const uint8_t *p = cursor;
  uint32_t n = 0;
  ReadUInt32(n, p, end);
  CheckReadable(n, p, end);
  auto *first = reinterpret_cast<const char *>(p);
  if (n == 0) {
    Fit(0);
    SetLength(0);
  } else {
    uint32_t count = NumericCast<uint32_t>(Utf8ToWide::Count(first, first + n));
    Fit(count);
    size_t units = Utf8ToWide::DecodeAll(first, first + n, begin_, begin_ + count);
    SetLength(static_cast<uint32_t>(units));
  }
  cursor = p + n;
}

}  // namespace qor::kelp
