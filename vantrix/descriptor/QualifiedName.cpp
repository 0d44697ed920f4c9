// Qualified names.
#include "vantrix/descriptor/QualifiedName.h"

#include <algorithm>
#include <utility>

#include "fundo/Endianizer.h"
#include "fundo/debug/VXExcept.h"
#include "fundo/paths/PathRef.h"
#include "fundo/strings/StringUtils.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"

namespace {

// Runs body through RunEntryPoint, tagged with this file and line, and answers the MgErr that
// comes back; bodies that return nothing and bodies that return an MgErr both go through it.
template <class Body>
FUNDO_NODISCARD MgErr Guarded(Body &&body) noexcept {
  return RunEntryPoint(__FILE__, __LINE__, std::forward<Body>(body));
}

// Lexicographic three-way compare: the first pair of elements that cmp finds different decides,
// and if all shared elements match, the shorter list sorts first. For example, {"a","b"} against
// {"a"} matches on "a", then answers 2 - 1 = 1. A count difference is answered as is, not clamped
// to 1.
template <class ElementCompare>
int32_t CompareWith(std::vector<std::string> const &a, std::vector<std::string> const &b,
                    ElementCompare cmp) {
  size_t shared = std::min(a.size(), b.size());
  for (size_t i = 0; i < shared; ++i) {
    int32_t r = cmp(a[i], b[i]);
    if (r != 0) return r;
  }
  return static_cast<int32_t>(a.size()) - static_cast<int32_t>(b.size());
}

// Clamps std::string::compare, which is a byte-wise comparison, to -1, 0 or 1.
int32_t ByteCompare(std::string const &a, std::string const &b) {
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The first byte is the length and that many bytes follow, so {3,'a','b','c'} gives "abc". A null
// pointer gives an empty string.
std::string FromPStr(unsigned char const *pstr) {
  return pstr ? std::string(reinterpret_cast<char const *>(pstr + 1), pstr[0]) : std::string();
}

}  // namespace

QualifiedName::QualifiedName(std::string const &element) : elements_{element} {}
QualifiedName::QualifiedName(unsigned char const *pstr) : elements_{FromPStr(pstr)} {}

// A function-local static is built once, on the first call, so every caller shares one empty name.
QualifiedName const &QualifiedName::kEmpty() {
  static QualifiedName const empty;
  return empty;
}

std::string const &QualifiedName::GetFileName() const {
  return elements_.empty() ? StringUtils::EmptyNarrowString() : elements_.back();
}

// n of zero or less reserves nothing; the answer is always 0.
int32_t QualifiedName::Reserve(int32_t n) {
  if (n > 0) elements_.reserve(static_cast<size_t>(n));
  return 0;
}

// The copy is built before the swap, so a failed copy leaves this name unchanged; copying onto
// itself does nothing.
MgErr QualifiedName::Copy(QualifiedName const &other) {
  return Guarded([&] {
    if (&other != this) {
      std::vector<std::string> copy = other.elements_;
      elements_.swap(copy);
    }
  });
}

// With 3 elements, pos -2 inserts at the front, pos 1 inserts before element 1, and pos 3 or 7
// appends.
MgErr QualifiedName::InsertElement(std::string &&element, int32_t pos) {
  if (pos < NumElts()) {
    elements_.insert(elements_.begin() + std::max(pos, 0), std::move(element));
  } else {
    elements_.push_back(std::move(element));
  }
  return mgNoErr;
}

MgErr QualifiedName::Insert(std::string const &element, int32_t pos) {
  return Guarded([&] { return InsertElement(std::string(element), pos); });
}

MgErr QualifiedName::Insert(unsigned char const *pstr, int32_t pos) {
  return Guarded([&] { return InsertElement(FromPStr(pstr), pos); });
}

// A null buffer gives an empty element, whatever length says.
MgErr QualifiedName::InsertStringBuffer(char const *buffer, uint32_t length, int32_t pos) {
  return Guarded([&] { return InsertElement(std::string(buffer, buffer ? length : 0), pos); });
}

// Nothing happens on an empty name. Otherwise pos is clamped into range: with 3 elements, pos 9
// removes element 2.
void QualifiedName::Delete(int32_t pos) {
  if (elements_.empty()) return;
  if (pos < 0) pos = 0;
  if (pos >= NumElts()) pos = NumElts() - 1;
  elements_.erase(elements_.begin() + pos);
}

// take is other's count minus n. For example, other with 4 elements and n = 1 puts its first 3 in
// front, and n of 4 or more puts none. The result is built apart and then swapped in, so a failure
// leaves this name as it was.
MgErr QualifiedName::Prepend(QualifiedName const &other, uint32_t n) {
  return Guarded([&] {
    size_t take = n < other.elements_.size() ? other.elements_.size() - n : 0;
    std::vector<std::string> joined(other.elements_.begin(), other.elements_.begin() + static_cast<long>(take));
    joined.insert(joined.end(), elements_.begin(), elements_.end());
    elements_.swap(joined);
  });
}

// A null out answers mgArgErr. An empty name gives an empty string. An element that holds ':' is
// written as is, so FromDelimitedName would split it.
MgErr QualifiedName::ToDelimitedName(std::string *out) const {
  if (!out) return mgArgErr;
  return Guarded([&] {
    std::string text;
    for (size_t i = 0; i < elements_.size(); ++i) {
      if (i) text += ':';
      text += elements_[i];
    }
    out->swap(text);
  });
}

// Replaces the elements only once the whole text is parsed. For example, "a::b" gives "a","","b"
// and ":a" gives "","a". A trailing colon adds no empty element: "a:" gives just "a". Empty text
// gives no elements.
MgErr QualifiedName::FromDelimitedName(std::string const &text) {
  return Guarded([&] {
    std::vector<std::string> parsed;
    size_t start = 0;
    while (start < text.size()) {
      size_t colon = text.find(':', start);
      if (colon == std::string::npos) colon = text.size();
      parsed.emplace_back(text, start, colon - start);
      start = colon + 1;
    }
    elements_.swap(parsed);
  });
}

// A null text or a count of zero or less empties the name.
MgErr QualifiedName::FromDelimitedName(LStr const *text) {
  if (!text || text->cnt <= 0) return FromDelimitedName(std::string());
  return FromDelimitedName(std::string(reinterpret_cast<char const *>(text->str), static_cast<size_t>(text->cnt)));
}

int32_t QualifiedName::Compare(QualifiedName const &other) const {
  return CompareWith(elements_, other.elements_, ByteCompare);
}

// Elements are compared by PathRef's case-insensitive file-name rule.
int32_t QualifiedName::CompareFS(QualifiedName const &other) const {
  return CompareWith(elements_, other.elements_, [](std::string const &a, std::string const &b) {
    return PathRef::NameCompare(a, b, PathRef::kCompareCaseInsensitive);
  });
}

int32_t QualifiedName::CompareNC(QualifiedName const &other) const {
  return CompareWith(elements_, other.elements_, StringUtils::CaseInsensitiveCompare);
}

bool QualifiedName::Equal(QualifiedName const &other) const { return elements_ == other.elements_; }

// The counts are checked first, because EqualNEltsFS looks only at the first n elements.
bool QualifiedName::EqualFS(QualifiedName const &other) const {
  return elements_.size() == other.elements_.size() && EqualNEltsFS(other, NumElts());
}

bool QualifiedName::EqualNC(QualifiedName const &other) const {
  if (elements_.size() != other.elements_.size()) return false;
  for (size_t i = 0; i < elements_.size(); ++i)
    if (!StringUtils::CaseInsensitiveEquals(elements_[i], other.elements_[i])) return false;
  return true;
}

// n of zero or less is always equal. If either name has fewer than n elements, the answer is
// false.
bool QualifiedName::EqualNEltsFS(QualifiedName const &other, int32_t n) const {
  if (n <= 0) return true;
  if (NumElts() < n || other.NumElts() < n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!PathRef::NameEquals(elements_[static_cast<size_t>(i)], other.elements_[static_cast<size_t>(i)],
                             PathRef::kCompareCaseInsensitive))
      return false;
  return true;
}

// All elements are written before the writer's error state is answered.
MgErr QualifiedName::Flatten(VXDataWriter *writer) const {
  if (!writer) return mgArgErr;
  writer->WriteI32(NumElts());
  for (std::string const &element : elements_) writer->WritePStrFromNarrow(element, 1);
  return writer->GetError();
}

MgErr QualifiedName::UnFlatten(VXDataReader *reader) {
  if (!reader) return mgArgErr;
  // A failed count read, or a count of zero or less, appends nothing; the reader's error is then
  // what is answered.
  MgErr err = Guarded([&]() -> MgErr {
    int32_t count = reader->ReadI32();
    if (reader->GetError() != 0 || count <= 0) return mgNoErr;
    // Each element takes at least its length byte: a count larger than the
    // input can hold is corrupt, and must not make the name reserve for it.
    InputBuf *in = reader->GetBuffer();
    uint32_t plausible = in ? std::min<uint32_t>(static_cast<uint32_t>(count), in->Remaining()) : 0;
    elements_.reserve(elements_.size() + plausible);
    std::string element;
    for (int32_t i = 0; i < count; ++i) {
      reader->ReadPStrAsNarrow(&element, 1);
      if (reader->GetError() != 0) break;
      elements_.push_back(element);
    }
    return mgNoErr;
  });
  // An error from Guarded takes precedence over the reader's.
  return err != mgNoErr ? err : reader->GetError();
}

// For example, {"ab","c"} counts 4 bytes for the count plus 3 and 2 for the elements, which makes
// 9.
int32_t QualifiedName::GetFlatSize(uint32_t version) const {
  PreflightOutputBuf counter;
  VXDataWriter writer(&counter, version, BigEndianizer(), kVXDataWriterOptionsNone);
  // A counting buffer never fails: the count is the answer.
  static_cast<void>(Flatten(&writer));
  return static_cast<int32_t>(counter.GetBytesWritten());
}

void ToDebugStream(DebugStream &s, QualifiedName const &name) {
  std::string text;
  // Only memory exhaustion fails, and the name then shows as empty.
  static_cast<void>(name.ToDelimitedName(&text));
  s.Append("[QualifiedName \"");
  s.Append(text.c_str());
  s.Append("\"]");
}
