// Flex data: the writer and reader of the self-describing block, and the
// element walkers.
#include "vantrix/flex/FlexData.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "fundo/Endianizer.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/flex/QORLStr.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/measure/TDWaveform.h"
#include "vantrix/numeric/NumericData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/refnum/TDRefnum.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/variant/TDVariant.h"
#include "vantrix/variant/VxVariant.h"

namespace {

// Ids that tag the debug reports below; each is passed as the id of a FUNDO_DEBUG_REPORT call in
// this file.
constexpr uint32_t kIdFxpIwl = 0x56580001u;
constexpr uint32_t kIdFxpLengths = 0x56580002u;
constexpr uint32_t kIdSpecial = 0x56580003u;
constexpr uint32_t kIdOdd = 0x56580004u;
constexpr uint32_t kIdFunction = 0x56580005u;
// Array shapes hold up to 31 dimensions.
constexpr int32_t kMaxRank = 31;
constexpr uint32_t kIdRank = 0x56580006u;
constexpr uint32_t kIdPath = 0x56580007u;

// Fail codes inside the walk; the top level turns -1 into 42.
constexpr MgErr kFail = -1;
// ReadType answers this for a type word whose family (its high byte) it does not recognise; unlike
// kFail, TopLevel passes it through unchanged, so callers can tell it apart from a malformed
// block.
constexpr MgErr kUnknownFamily = 52;

// Bytes a fixed-point value of word length `wl` takes: 1 up to 8 bits, else the smallest power of
// two whose bits cover `wl`. For example, wl 12 gives p = 1 (8 < 12) and then 2 (16 ≥ 12), so 2
// bytes; wl 40 doubles through 1, 2 and 4 to 8; wl 0 gives 1.
int32_t FxpBytes(uint32_t wl) {
  if (wl <= 8) return 1;
  int32_t p = 1;
  while (8u * static_cast<uint32_t>(p) < wl) p *= 2;
  return p;
}

// Little-endian reads byte by byte, so neither the host's byte order nor the alignment of `p`
// matters.
uint16_t Get16(uint8_t const *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(uint8_t const *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Type words of the basic numerics, Booleans included, by type code.
uint16_t ScalarWord(int32_t code) {
  // Several codes share one word (0x05 and 0x15 both give 0x0101), so the word does not keep their
  // difference; reading maps it back through ScalarTD to one descriptor. Callers use 0 as the test
  // for "not a basic scalar".
  switch (code) {
    case 0x01: return 0x0100;
    case 0x05: case 0x15: return 0x0101;
    case 0x21: return 0x0102;
    case 0x02: case 0x20: return 0x0200;
    case 0x06: case 0x16: return 0x0201;
    case 0x03: return 0x0300;
    case 0x07: case 0x17: return 0x0301;
    case 0x09: case 0x19: return 0x0302;
    case 0x04: return 0x0400;
    case 0x08: return 0x0401;
    case 0x0A: case 0x1A: return 0x0402;
    case 0x0C: case 0x1C: return 0x0403;
    case 0x0B: case 0x1B: return 0x0500;
    case 0x0D: case 0x1D: return 0x0501;
    case 0x0E: case 0x1E: return 0x0600;
    default: return 0;
  }
}

// The shared descriptor a scalar word reads back as; null for none.
TDR ScalarTD(uint16_t word) {
  // Not an exact inverse of ScalarWord: some words read here are never written by it (0x0202,
  // 0x0504), and 0x0303, 0x0304, 0x0306 and 0x0307 all read as the same descriptor as 0x0300.
  switch (word) {
    case 0x0100: return GetiB();
    case 0x0101: return GetuB();
    case 0x0102: return GetBoolTD();
    case 0x0200: return GetiW();
    case 0x0201: return GetuW();
    case 0x0202: return TDRBooleanU16();
    case 0x0300: case 0x0303: case 0x0304: case 0x0306: case 0x0307: return GetiL();
    case 0x0301: return GetuL();
    case 0x0302: return GetfS();
    case 0x0400: return GetiQ();
    case 0x0401: return GetuQ();
    case 0x0402: return GetfD();
    case 0x0403: return GetcS();
    case 0x0500: return GetfX();
    case 0x0501: return GetcD();
    case 0x0504: return GetAbsTimeTD();
    case 0x0600: return GetcX();
    default: return TDR();
  }
}

// Whether the host's helper carries refnums of this descriptor.
bool SightlineAccepts(TDImp const *td) {
  // Compared with CmpTD option 8. A missing helper, or a helper that accepts no descriptor, means
  // no refnum can travel, and both writers then fail on a refnum.
  ISightlineHelper *helper = GetSightlineHelper();
  if (!helper) return false;
  TDR accepted = helper->AcceptedRefnumTD();
  return !accepted.IsNull() && TDR(TDImpPtr(const_cast<TDImp *>(td)), 1).CmpTD(accepted, 8) == 0;
}

// Bytes of one array element whose data part is exactly its bytes in memory
// (the basic numerics but the extended ones and the Booleans; a one-byte
// kind is not padded inside an array), so that a run of them travels as one
// copy; 0 for every other element, which goes element by element.
int32_t RawElementSize(TDImp const *e) {
  // The one-byte kinds qualify because array elements are written with `pad` false, so element by
  // element they add no pad byte either. Booleans are left out because the writer turns any
  // nonzero byte into 0xFF, and the extended kinds because they are converted to 16 bytes. The
  // last check keeps out a kind whose memory size differs from its data size.
  if (!e || !e->IsBasicNumeric()) return 0;
  int32_t code = e->GetTypeCode();
  if (!ScalarWord(code) || code == TDCode::kBoolean || code == TDCode::kBooleanU16) return 0;
  TDTypeCode base = NumericBaseCode(static_cast<TDTypeCode>(code));
  if (base == TDCode::kFloatExt || base == TDCode::kComplexExt) return 0;
  int32_t n = NumericMemorySize(base);
  return n > 0 && n == e->DataSizeCore(nullptr) ? n : 0;
}

// ---- writer ----------------------------------------------------------------------------

struct Writer {
  // The block being built, appended in little-endian order; failing writers leave partial bytes in
  // it, which FlattenToVIFlexData then discards.
  std::vector<uint8_t> *out;
  bool types;
  bool data;

  void U8(uint8_t v) { out->push_back(v); }
  void U16(uint16_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Bytes(void const *p, size_t n) {
    auto const *b = static_cast<uint8_t const *>(p);
    out->insert(out->end(), b, b + n);
  }
  // Fills a length placeholder written earlier as U32(0), once the size of what follows it is
  // known; `at` must lie at least four bytes before the end of `out`.
  void Patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*out)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Adds one zero byte when the bytes written since `since` are odd, so the next multi-byte field
  // lands at an even offset, as Reader::Even demands. For example, a path with type and count (4
  // bytes) and the names "\3abc" (4) and "\2xy" (3) ends at 11 bytes and gets one pad byte.
  void PadEven(size_t since) {
    if ((out->size() - since) & 1) U8(0);
  }
};

// `top` is the datum of a variant whose type part may depend on its value
// (at the top of a block or of a variant's element); null inside the type
// of an array or cluster element, where a variant is always 0x0902.
bool WriteType(Writer &w, TDImp const *td, bool insideMdt, int32_t depth, uint8_t const *top = nullptr);
// `pad` says whether a one-byte scalar gets a trailing zero byte; arrays pass false for their
// elements, and `top` has the meaning it has for WriteType.
bool WriteData(Writer &w, TDImp const *td, uint8_t const *datum, bool pad, int32_t depth, bool top = false);

// A variant's datum is a slot holding a pointer; memcpy reads it at any alignment, and a null
// datum gives null.
VxVariant *VariantAt(uint8_t const *datum) {
  VxVariant *v = nullptr;
  if (datum) std::memcpy(&v, datum, sizeof v);
  return v;
}

// A null pointer, a variant without data and a variant with a null type all count as empty.
bool IsEmptyVariant(VxVariant const *v) { return !v || !v->GetData() || v->GetType().IsNull(); }

// A variant at the top takes its contents' type part unless it is empty or
// holds a variant itself.
bool VariantUnwrapped(VxVariant const *v) { return !IsEmptyVariant(v) && !v->GetType().IsVxVariant(); }

// The word, a 32-bit length and the bytes, padded to even; the reader's string path reads this
// same form.
void WriteStringElement(Writer &w, char const *text, uint32_t n) {
  w.U16(FlexWord::kString);
  w.U32(n);
  w.Bytes(text, n);
  if (n & 1) w.U8(0);
}

bool WriteVariantElement(Writer &w, uint8_t const *slot, int32_t depth);

// Each attribute: 0x4002, its length, the 0x4003 name marker with the name
// as a string element, and the value as a variant element.
bool WriteAttributes(Writer &w, VxVariant const *v, int32_t depth) {
  if (!v || v->GetAttributeCount() == 0) return true;
  for (auto it = v->GetAttrMapBegin(); it != v->GetAttrMapEnd(); ++it) {
    size_t start = w.out->size();
    w.U16(FlexWord::kAttribute);
    w.U32(0);
    w.U16(FlexWord::kAttributeName);
    size_t nameAt = w.out->size();
    w.U32(0);
    if (it->first.size() > 0x7FFFFFF0u) return false;
    WriteStringElement(w, it->first.data(), static_cast<uint32_t>(it->first.size()));
    w.Patch32(nameAt, static_cast<uint32_t>(w.out->size() - nameAt));
    VxVariant *value = it->second;
    // The address of a local pointer, because WriteVariantElement takes a slot holding a pointer,
    // as a variant datum is.
    if (!WriteVariantElement(w, reinterpret_cast<uint8_t const *>(&value), depth + 1)) return false;
    w.Patch32(start + 2, static_cast<uint32_t>(w.out->size() - start - 2));
  }
  return true;
}

// A variant as a whole element: its type part and its data part.
bool WriteVariantElement(Writer &w, uint8_t const *slot, int32_t depth) {
  // Writes with top set, so an attribute value that is not empty and not a variant goes out as its
  // contents' own type and data.
  Writer both{w.out, true, true};
  TDImp const *variant = GetVxVariantTD().GetImpRaw();
  return WriteType(both, variant, false, depth, slot) && WriteData(both, variant, slot, true, depth, true);
}

// Sign byte, zero byte, 16-bit word length, 32-bit integer word length, then FxpBytes(wl) bytes of
// the bits (zero past the eighth), padded to even. That is 8 + n + (n & 1) bytes, the size
// FlexElementSize assumes: wl 16 gives n 2 and 10 bytes, and wl 8 gives n 1 plus a pad, also 10.
void WriteFxpValue(Writer &w, vantrix::FXP const &v) {
  w.U8(v.isSigned() ? 1 : 0);
  w.U8(0);
  w.U16(static_cast<uint16_t>(v.wl()));
  w.U32(static_cast<uint32_t>(v.iwl()));
  int32_t n = FxpBytes(static_cast<uint32_t>(v.wl()));
  uint64_t bits = v.bits();
  for (int32_t i = 0; i < n; ++i) w.U8(i < 8 ? static_cast<uint8_t>(bits >> (8 * i)) : 0);
  if (n & 1) w.U8(0);
}

// The attribute that tags a measure-data value with its flavour.
void WriteMDTTag(Writer &w, int16_t flavor) {
  size_t start = w.out->size();
  w.U16(FlexWord::kAttribute);
  w.U32(0);
  w.U16(FlexWord::kAttributeName);
  w.U32(static_cast<uint32_t>(4 + 2 + 4 + kMDTTagLength + (kMDTTagLength & 1)));
  w.U16(FlexWord::kString);
  w.U32(kMDTTagLength);
  w.Bytes(kMDTTagName, kMDTTagLength);
  if (kMDTTagLength & 1) w.U8(0);
  w.U16(FlexWord::kCluster);
  w.U16(2);
  w.U32(6);
  w.U16(FlexWord::kString);
  w.U32(6);
  w.U16(0x0200);
  w.U32(3);
  w.Bytes("MDT", 3);
  w.U8(0);
  w.U16(static_cast<uint16_t>(flavor));
  w.Patch32(start + 2, static_cast<uint32_t>(w.out->size() - start - 2));
}

// The order of checks matters: basic scalars first, then the kinds with their own words, then
// measure data, clusters and arrays, and anything else refused. A nested measure-data element is
// written with insideMdt set, so only the outermost one carries the tag; SameLayout reads nested
// ones back as their layout clusters.
bool WriteType(Writer &w, TDImp const *td, bool insideMdt, int32_t depth, uint8_t const *top) {
  if (!td || depth > kMaxFlexNesting) return false;
  int32_t code = td->GetTypeCode();
  if (uint16_t word = ScalarWord(code)) {
    w.U16(word);
    return true;
  }
  if (code == TDCode::kString || code == TDCode::kPict) {
    w.U16(code == TDCode::kString ? FlexWord::kString : FlexWord::kPicture);
    return true;
  }
  if (code == TDCode::kPath) {
    w.U16(FlexWord::kPath);
    return true;
  }
  if (code == TDCode::kRefnum) {
    if (!SightlineAccepts(td)) return false;
    w.U16(FlexWord::kRefnum);
    return true;
  }
  if (code == TDCode::kVxVariant) {
    // At the top, a variant holding a value is written as its attributes followed by its contents'
    // type, found through the value.
    VxVariant const *v = VariantAt(top);
    if (!top || !VariantUnwrapped(v)) {
      w.U16(FlexWord::kVariant);
      return true;
    }
    return WriteAttributes(w, v, depth) &&
           WriteType(w, v->GetType().GetImpRaw(), false, depth + 1, static_cast<uint8_t const *>(v->GetData()));
  }
  if (code == TDCode::kFixedPoint) {
    auto const *f = static_cast<TDFixedPointImp const *>(td);
    // Plain when the range and delta equal the actual ones; only then does the range not travel.
    bool plain = f->RangeMin() == f->ActualMin() && f->RangeMax() == f->ActualMax() && f->Delta() == f->ActualDelta();
    w.U16(plain ? FlexWord::kFixedPoint : FlexWord::kFixedPointRange);
    w.U8(f->IsSigned() ? 0xFF : 0);
    w.U8(f->OverflowStatusAllocated() ? 0xFF : 0);
    w.U16(static_cast<uint16_t>(f->WordLength()));
    // The integer word length goes out sign-extended to 32 bits; ReadFixedPoint refuses values
    // outside 16 bits.
    w.U32(static_cast<uint32_t>(static_cast<int32_t>(f->IntegerWordLength())));
    if (!plain) {
      WriteFxpValue(w, f->RangeMin());
      WriteFxpValue(w, f->RangeMax());
      WriteFxpValue(w, f->Delta());
    }
    return true;
  }
  if (td->IsMDT()) {
    auto const *m = static_cast<TDMeasureDataImp const *>(td);
    if (m->IsTimestamp()) {
      w.U16(FlexWord::kTimestamp);
      return true;
    }
    if (!m->GetEltTD()) return false;
    if (!insideMdt) WriteMDTTag(w, m->GetFlavor());
    return WriteType(w, m->GetEltTD().get(), true, depth + 1);
  }
  if (td->IsClust()) {
    auto const *c = static_cast<TDMultiContainerImp const *>(td);
    uint32_t n = c->GetNumElts();
    // An empty cluster is refused here, as ReadType refuses one, and more than 0xFFFF elements
    // cannot fit the 16-bit count.
    if (n == 0 || n > 0xFFFF) return false;
    w.U16(FlexWord::kCluster);
    w.U16(static_cast<uint16_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
      size_t at = w.out->size();
      w.U32(0);
      if (!WriteType(w, c->GetEltTDNoCopy(i).get(), insideMdt, depth + 1)) return false;
      w.Patch32(at, static_cast<uint32_t>(w.out->size() - at));
    }
    return true;
  }
  if (td->IsArray() && !td->IsSubArrayOnly()) {
    auto const *a = static_cast<TDArrayBaseImp const *>(td);
    w.U16(FlexWord::kArray);
    // The rank is written as 16 bits; ReadType accepts only 1 to kMaxRank.
    w.U16(static_cast<uint16_t>(a->GetNumDims()));
    size_t at = w.out->size();
    w.U32(0);
    if (!WriteType(w, a->GetEltTDNoCopy().get(), insideMdt, depth + 1)) return false;
    w.Patch32(at, static_cast<uint32_t>(w.out->size() - at));
    return true;
  }
  // These two codes are only reported; like every other kind not handled above, they fall through
  // to failure.
  if (code == 0xF0) FUNDO_DEBUG_REPORT(kDebugFatal, kIdFunction, "Really? There's a functionCode in here?");
  if (code == 0xF2) FUNDO_DEBUG_REPORT(kDebugFatal, kIdFunction, "Really? There's a polyVICode in here?");
  return false;
}

// Booleans become 0xFF or 0, two-byte Booleans and the other fixed-size numerics travel as their
// raw bytes, one-byte kinds take a pad byte when `pad`, and extended values are converted to 16
// bytes each.
bool WriteScalarData(Writer &w, int32_t code, uint8_t const *datum, bool pad) {
  TDTypeCode base = NumericBaseCode(static_cast<TDTypeCode>(code));
  if (code == TDCode::kBoolean) {
    w.U8(datum[0] ? 0xFF : 0);
    if (pad) w.U8(0);
    return true;
  }
  if (code == TDCode::kBooleanU16) {
    w.Bytes(datum, 2);
    return true;
  }
  switch (base) {
    case TDCode::kInt8:
    case TDCode::kUInt8:
      w.U8(datum[0]);
      if (pad) w.U8(0);
      return true;
    case TDCode::kFloatExt:
    case TDCode::kComplexExt: {
      int parts = base == TDCode::kComplexExt ? 2 : 1;
      for (int i = 0; i < parts; ++i) {
        floatExt x = 0;
        // Extended parts lie 10 bytes apart in memory, so a complex value's second part starts at
        // datum + 10.
        std::memcpy(&x, datum + 10 * i, 10);
        uint8_t stored[16];
        XToStd(&x, stored);
        w.Bytes(stored, 16);
      }
      return true;
    }
    default: {
      int32_t n = NumericMemorySize(base);
      if (n <= 0) return false;
      w.Bytes(datum, static_cast<size_t>(n));  // this build is little-endian, as the block is
      return true;
    }
  }
}

bool WriteData(Writer &w, TDImp const *td, uint8_t const *datum, bool pad, int32_t depth, bool top) {
  // Null datum, null descriptor and too-deep nesting all fail before anything is written.
  if (!td || !datum || depth > kMaxFlexNesting) return false;
  int32_t code = td->GetTypeCode();
  if (ScalarWord(code)) return WriteScalarData(w, code, datum, pad);
  if (code == TDCode::kString || code == TDCode::kPict) {
    // A string handle holds a 32-bit count followed by the bytes; a null handle or master pointer
    // writes a length of 0.
    UHandle h = nullptr;
    std::memcpy(&h, datum, sizeof h);
    int32_t n = 0;
    if (h && *h) std::memcpy(&n, *h, sizeof n);
    if (n < 0) return false;
    w.U32(static_cast<uint32_t>(n));
    if (n) w.Bytes(*h + 4, static_cast<size_t>(n));
    if (n & 1) w.U8(0);
    return true;
  }
  // A path writes 16-bit type and count, then each component as a length byte and that many name
  // bytes, padded to even from the path's start; a path that is not a path writes count 0.
  if (code == TDCode::kPath) {
    Path path = nullptr;
    std::memcpy(&path, datum, sizeof path);
    size_t start = w.out->size();
    int32_t type = kPathTypeNotAPath;
    int32_t count = 0;
    if (path) {
      // Reading a path's type fails only for a null path.
      static_cast<void>(FGetPathType(path, &type));
      count = type == kPathTypeNotAPath ? 0 : FDepth(path);
      if (count < 0) count = 0;
    }
    // Values above 32767 are only reported; writing goes on.
    if (type > 32767)
      FUNDO_DEBUG_REPORT(kDebugSerious, kIdPath, "FlattenToVIFlexDataWorker:  Path Type is too big for an int16");
    if (count > 32767)
      FUNDO_DEBUG_REPORT(kDebugSerious, kIdPath, "FlattenToVIFlexDataWorker: Path cnt too big for an int16");
    w.U16(static_cast<uint16_t>(type));
    w.U16(static_cast<uint16_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      unsigned char name[256] = {};
      if (FPathComponent(path, i, name) != mgNoErr) return false;
      w.Bytes(name, 1u + name[0]);
    }
    w.PadEven(start);
    return true;
  }
  if (code == TDCode::kRefnum) {
    // Checked here too: a block without type parts writes no type word.
    if (!SightlineAccepts(td)) return false;
    // The helper appends the refnum's bytes after a length placeholder; the check on size catches
    // a helper that shrank the block, before the length is patched and padded to even.
    size_t at = w.out->size();
    w.U32(0);
    if (GetSightlineHelper()->WriteRefnum(datum, w.out) != 0 || w.out->size() < at + 4) return false;
    size_t n = w.out->size() - at - 4;
    if (n > 0x7FFFFFF0u) return false;
    w.Patch32(at, static_cast<uint32_t>(n));
    if (n & 1) w.U8(0);
    return true;
  }
  if (code == TDCode::kVxVariant) {
    VxVariant const *v = VariantAt(datum);
    // The unwrapped form matches the type part WriteType wrote from the same value; otherwise the
    // variant is a length-prefixed element (the length counting itself) of attributes followed by
    // either the empty-variant word with a zero word, or its contents' type and data.
    if (top && VariantUnwrapped(v))
      return WriteData(w, v->GetType().GetImpRaw(), static_cast<uint8_t const *>(v->GetData()), pad, depth + 1, true);
    size_t start = w.out->size();
    w.U32(0);
    if (!WriteAttributes(w, v, depth)) return false;
    if (IsEmptyVariant(v)) {
      w.U16(FlexWord::kEmptyVariant);
      w.U32(0);
    } else {
      Writer both{w.out, true, true};
      auto const *contents = static_cast<uint8_t const *>(v->GetData());
      if (!WriteType(both, v->GetType().GetImpRaw(), false, depth + 1, contents) ||
          !WriteData(both, v->GetType().GetImpRaw(), contents, true, depth + 1, true))
        return false;
    }
    w.Patch32(start, static_cast<uint32_t>(w.out->size() - start));
    return true;
  }
  // Writes FxpBytes(wl) value bytes but never more than 8, then the overflow status as 0xFF or 0
  // from bit 0 of the byte after the value part, padded to even only when `pad`.
  if (code == TDCode::kFixedPoint) {
    auto const *f = static_cast<TDFixedPointImp const *>(td);
    size_t start = w.out->size();
    int32_t n = FxpBytes(f->WordLength());
    for (int32_t i = 0; i < n && i < 8; ++i) w.U8(datum[i]);
    if (f->OverflowStatusAllocated()) w.U8((datum[kFXPPartSize] & 1) ? 0xFF : 0);
    if (pad) w.PadEven(start);
    return true;
  }
  if (td->IsMDT()) {
    auto const *m = static_cast<TDMeasureDataImp const *>(td);
    if (m->IsTimestamp()) {
      w.Bytes(datum, 16);
      return true;
    }
    // A measure-data value's memory is its element cluster's, so the element's data is written
    // from the same datum.
    return m->GetEltTD() && WriteData(w, m->GetEltTD().get(), datum, pad, depth + 1);
  }
  if (td->IsClust()) {
    // Element places come from the cluster handle's GetEltPtr, and each element is written with
    // `pad` set, as ReadData reads them.
    TDRCluster c(TDImpPtr(const_cast<TDImp *>(td)), 1);
    auto const *mc = static_cast<TDMultiContainerImp const *>(td);
    for (uint32_t i = 0; i < mc->GetNumElts(); ++i) {
      auto const *p = static_cast<uint8_t const *>(c.GetEltPtr(i, const_cast<uint8_t *>(datum)));
      if (!WriteData(w, mc->GetEltTDNoCopy(i).get(), p, true, depth + 1)) return false;
    }
    return true;
  }
  if (td->IsArray() && !td->IsSubArrayOnly()) {
    auto const *a = static_cast<TDArrayBaseImp const *>(td);
    TDImp const *e = a->GetEltTDNoCopy().get();
    int32_t rank = static_cast<int32_t>(a->GetNumDims());
    size_t start = w.out->size();
    UHandle h = nullptr;
    std::memcpy(&h, datum, sizeof h);
    std::vector<int32_t> sizes(static_cast<size_t>(rank), 0);
    if (h && *h) std::memcpy(sizes.data(), *h, sizeof(int32_t) * static_cast<size_t>(rank));
    // Every dimension size is written, even for a null handle (all zero then); the element count
    // comes from NArrayElts, which refuses an overflowing product.
    for (int32_t s : sizes) w.U32(static_cast<uint32_t>(s));
    int32_t overflow = 0;
    uint32_t count = (h && *h) ? NArrayElts(rank, sizes.data(), &overflow) : 0;
    if (overflow) return false;
    if (count) {
      uint8_t const *p = *h + ArrayElementOffset(e, rank, nullptr);
      int32_t size = e->DataSizeCore(nullptr);
      // The depth check keeps the bulk copy refusing exactly the nesting that element-by-element
      // writing would refuse at depth + 1.
      if (int32_t raw = RawElementSize(e); raw > 0 && depth + 1 <= kMaxFlexNesting) {
        w.Bytes(p, static_cast<size_t>(count) * static_cast<size_t>(raw));  // this build is little-endian, as the block is
      } else {
        for (uint32_t i = 0; i < count; ++i, p += size)
          if (!WriteData(w, e, p, false, depth + 1)) return false;
      }
    }
    // Padding counts from the first size field, matching the reader's `start`.
    w.PadEven(start);
    return true;
  }
  return false;
}

// ---- reader ----------------------------------------------------------------------------

// The type read from a block, with what its data part needs beyond the
// descriptor.
struct VariantDeleter {
  // Owned variants are released through VxVariantDestroy.
  void operator()(VxVariant *v) const { VxVariantDestroy(v); }
};
using OwnedVariant = std::unique_ptr<VxVariant, VariantDeleter>;

// One node per type part read: `word` keeps the type word where one descriptor serves several (the
// string words, void and the empty variant), and `kids` holds one node per cluster element or the
// single array element, so ReadData walks the same shape.
struct Node {
  TDR td;
  uint16_t word = 0;
  std::vector<Node> kids;
  // The attributes read in front of the type part.
  std::vector<std::pair<std::string, OwnedVariant>> attributes;
};

// `total` bounds every read and is the block's length from its first four bytes; `pos` starts just
// past that length, and `err` keeps the first failure, after which every read fails.
struct Reader {
  uint8_t const *base;
  uint32_t total;
  uint32_t pos = 4;
  MgErr err = mgNoErr;
  // Whether attributes in front of a type part are taken (the measure-data
  // tag is always examined).
  bool attributes = true;

  // Keeps only the first error and answers false, so `return r.Fail(e)` both records and fails.
  bool Fail(MgErr e) {
    if (err == mgNoErr) err = e;
    return false;
  }
  // Written as `n <= total - pos` so `pos + n` cannot overflow; it needs pos ≤ total. With total
  // 10, pos 8 and n 4, 4 ≤ 2 fails.
  bool Need(uint32_t n) { return err == mgNoErr && (n <= total - pos || Fail(kFail)); }
  // Multi-byte fields lie at even offsets; a block that breaks the rule
  // is refused, not read at a shifted place.
  bool Even() {
    if (err != mgNoErr) return false;
    if ((pos & 1) == 0) return true;
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdOdd, "Flex data field at an odd offset");
    return Fail(kFail);
  }
  // Answers 0 once reading has failed; callers check `err`.
  uint8_t U8() {
    if (!Need(1)) return 0;
    return base[pos++];
  }
  uint16_t U16() {
    if (!Even() || !Need(2)) return 0;
    uint16_t v = Get16(base + pos);
    pos += 2;
    return v;
  }
  uint32_t U32() {
    if (!Even() || !Need(4)) return 0;
    uint32_t v = Get32(base + pos);
    pos += 4;
    return v;
  }
  // A null `out` skips the bytes without copying them.
  bool Take(void *out, uint32_t n) {
    if (!Need(n)) return false;
    if (out) std::memcpy(out, base + pos, n);
    pos += n;
    return true;
  }
};

// Reads the measure-data tag's flavour from an attribute whose length field
// starts at `lengthAt`; 0 when the attribute is another one.
int16_t TagFlavor(Reader const &r, uint32_t lengthAt, uint32_t end) {
  // A separate reader bounded by the attribute's end, so a malformed tag can neither read past the
  // attribute nor disturb `r`; any mismatch answers 0, which is why flavour 0 means "no tag".
  Reader t{r.base, end, lengthAt + 4};
  if (t.U16() != FlexWord::kAttributeName) return 0;
  uint32_t nameLength = t.U32();
  uint32_t valueAt = lengthAt + 4 + 2 + nameLength;
  if (nameLength < 4 || t.U16() != FlexWord::kString) return 0;
  uint32_t n = t.U32();
  // Writers that counted seven characters wrote the name's prefix.
  if ((n != kMDTTagLength && n != kMDTTagLength - 1) || !t.Need(n)) return 0;
  // The name is compared over the `n` bytes given, so the shorter accepted length matches the
  // name's prefix.
  if (std::memcmp(t.base + t.pos, kMDTTagName, n) != 0) return 0;
  // The value's place comes from the name length, not from where the name string ended.
  if (valueAt > end) return 0;
  t.pos = valueAt;
  // From here the fixed layout WriteMDTTag writes: the cluster header, the two element types, then
  // the "MDT" string skipped with its pad, and the flavour.
  if (t.U16() != FlexWord::kCluster || t.U16() != 2) return 0;
  if (t.U32() != 6 || t.U16() != FlexWord::kString || t.U32() != 6 || t.U16() != 0x0200) return 0;
  uint32_t m = t.U32();
  if (!t.Take(nullptr, m)) return 0;
  if (m & 1) t.U8();
  int16_t flavor = static_cast<int16_t>(t.U16());
  return t.err == mgNoErr ? flavor : 0;
}

bool ReadVariantElement(Reader &r, OwnedVariant *out, int32_t depth);
bool ReadElementIntoVariant(Reader &inner, OwnedVariant *out, int32_t depth);

// An attribute other than the measure-data tag: its name and value.
bool ReadAttribute(Reader const &r, uint32_t lengthAt, uint32_t end, Node *node, int32_t depth) {
  // The attribute's element is read with its own reader, bounded by the attribute's end;
  // `t.attributes` is passed on so nested attributes follow the same choice.
  Reader t{r.base, end, lengthAt + 4};
  t.attributes = r.attributes;
  if (t.U16() != FlexWord::kAttributeName) return false;
  uint32_t nameAt = t.pos;
  uint32_t nameLength = t.U32();
  // 10 bytes is the name part of an empty name (length field, string word and count); the name
  // part must fit inside the attribute.
  if (t.err || nameLength < 10 || nameLength > end - nameAt) return false;
  if (t.U16() != FlexWord::kString) return false;
  uint32_t n = t.U32();
  // The name's count must fit inside the name part; the value then starts where the name part
  // ends, whatever pad the name had.
  if (t.err || n > nameAt + nameLength - t.pos) return false;
  std::string name(reinterpret_cast<char const *>(t.base + t.pos), n);
  t.pos = nameAt + nameLength;
  // The value is a whole element, as a variant at the top of a block.
  OwnedVariant value;
  // The value is a whole element read as a variant, and it must end exactly at the attribute's
  // end.
  if (!ReadElementIntoVariant(t, &value, depth + 1) || t.pos != end) return false;
  node->attributes.emplace_back(std::move(name), std::move(value));
  return true;
}

// Leading marker elements; the measure-data flavour of a tag among them,
// and with `node` the other attributes.
bool ReadMarkers(Reader &r, int16_t *flavor, Node *node = nullptr, int32_t depth = 0) {
  // Skips marker elements until a word whose kind bits are 0, a type word, which it leaves unread.
  // Short markers are 2 bytes; a long marker's length counts itself from its length field, and
  // unknown long markers are skipped whole. Any other kind fails.
  for (;;) {
    if (!r.Even() || !r.Need(2)) return false;
    uint16_t word = Get16(r.base + r.pos);
    uint16_t kind = word & FlexWord::kKindMask;
    if (kind == 0) return true;
    if (kind == FlexWord::kShortMarker) {
      r.pos += 2;
      continue;
    }
    if (kind != FlexWord::kLongMarker) return r.Fail(kFail);
    r.pos += 2;
    uint32_t lengthAt = r.pos;
    uint32_t length = r.U32();
    if (r.err || length < 4 || length > r.total - lengthAt) return r.Fail(kFail);
    // A tag sets the flavour; other attributes are kept only with a node and with attributes
    // enabled, and are otherwise skipped.
    if (word == FlexWord::kAttribute) {
      int16_t f = TagFlavor(r, lengthAt, lengthAt + length);
      if (f) {
        *flavor = f;
      } else if (node && r.attributes && !ReadAttribute(r, lengthAt, lengthAt + length, node, depth)) {
        return r.Fail(kFail);
      }
    }
    // The position always moves to the marker's end, whatever the attribute readers consumed.
    r.pos = lengthAt + length;
  }
}

// Reads what WriteFxpValue writes; wl must be 1 to 64 and iwl within the library's limits before
// any bits are read.
bool ReadFxpValue(Reader &r, vantrix::FXP *out) {
  bool isSigned = r.U8() != 0;
  r.U8();
  uint16_t wl = r.U16();
  auto iwl = static_cast<int32_t>(r.U32());
  if (r.err) return false;
  if (wl < 1 || wl > 64 || iwl < vantrix::FXPMetaMinIWL() || iwl > vantrix::FXPMetaMaxIWL()) return r.Fail(mgArgErr);
  int32_t n = FxpBytes(wl);
  uint64_t bits = 0;
  for (int32_t i = 0; i < n; ++i) bits |= static_cast<uint64_t>(r.U8()) << (8 * i);
  if (n & 1) r.U8();
  if (r.err) return false;
  int shift = 64 - wl;
  // Sign- or zero-extends the low `wl` bits. With wl 12 signed and bits 0xFFF, shift is 52: 0xFFF
  // << 52 shifted back arithmetically gives -1, while unsigned it stays 0xFFF. With wl 64, shift 0
  // leaves the bits as they are.
  bits = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(bits << shift) >> shift) : (bits << shift) >> shift;
  *out = vantrix::FXP(bits, wl, iwl, isSigned);
  return true;
}

bool ReadFixedPoint(Reader &r, uint16_t word, Node *node) {
  bool isSigned = r.U8() != 0;
  bool status = r.U8() != 0;
  uint16_t wl = r.U16();
  auto iwl = static_cast<int32_t>(r.U32());
  if (r.err) return false;
  // Checked before the narrowing below, so a value that would wrap is refused rather than misread.
  if (iwl > 32767 || iwl < -32768) {
    FUNDO_DEBUG_REPORT_PARTS(
        kDebugLevel2, kIdFxpIwl,
        "Received fixed point flex data packet with integer word length which doesn't fit in 16 bits.  Value: ", iwl);
    return r.Fail(mgArgErr);
  }
  // Copies, so that validation's tightening does not change the lengths set below.
  uint16_t checkedWl = wl;
  auto checkedIwl = static_cast<int16_t>(iwl);
  if (TDFixedPointImp::ValidateAndTightenLengths(nullptr, &checkedWl, &checkedIwl)) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kIdFxpLengths,
                             "Received fixed point flex data packet with invalid word length (",
                             static_cast<int32_t>(wl), ") or integer word length (", iwl, ").");
    return r.Fail(mgArgErr);
  }
  TDWFixedPoint f;
  if (f.IsNull()) return r.Fail(mFullErr);
  // f is not null (checked above): these setters fail on nothing else.
  static_cast<void>(f.SetSignAndLengths(isSigned, wl, static_cast<int16_t>(iwl), 0));
  static_cast<void>(f.SetAllocateOverflowStatus(status));
  if (word == FlexWord::kFixedPointRange) {
    vantrix::FXP min, max, delta;
    // A range is read only for the range word, and its three values must each parse.
    if (!ReadFxpValue(r, &min) || !ReadFxpValue(r, &max) || !ReadFxpValue(r, &delta)) return false;
    // An empty range has no value for data to be clamped to.
    if (max < min) return r.Fail(mgArgErr);
    // The lengths travel with the range: keep them as written.
    static_cast<TDFixedPointImp *>(f.GetImpRaw())->ConfigureLengths(wl, iwl, min, max, delta);
  }
  node->td = f.CheckIn();
  return !node->td.IsNull() || r.Fail(mFullErr);
}

// Whether a type read from a block lays out data like `expected`, in
// which measure data nested below the tagged level stands as its layout
// cluster (names do not travel).
bool SameLayout(TDImp const *read, TDImp const *expected, int32_t depth) {
  // Recursion stops at kMaxFlexNesting. Clusters must match element by element and arrays in rank
  // and element; anything else is compared with CmpTD option 0.
  if (!read || !expected || depth > kMaxFlexNesting) return false;
  if (expected->IsMDT() && !expected->IsTimestamp()) {
    TDImpPtr const &elt = static_cast<TDMeasureDataImp const *>(expected)->GetEltTD();
    return SameLayout(read, elt.get(), depth + 1);
  }
  if (expected->IsClust() && read->IsClust()) {
    auto const *a = static_cast<TDMultiContainerImp const *>(read);
    auto const *b = static_cast<TDMultiContainerImp const *>(expected);
    if (a->GetNumElts() != b->GetNumElts()) return false;
    for (uint32_t i = 0; i < a->GetNumElts(); ++i)
      if (!SameLayout(a->GetEltTDNoCopy(i).get(), b->GetEltTDNoCopy(i).get(), depth + 1)) return false;
    return true;
  }
  if (expected->IsArray() && read->IsArray()) {
    auto const *a = static_cast<TDArrayBaseImp const *>(read);
    auto const *b = static_cast<TDArrayBaseImp const *>(expected);
    return a->GetNumDims() == b->GetNumDims() &&
           SameLayout(a->GetEltTDNoCopy().get(), b->GetEltTDNoCopy().get(), depth + 1);
  }
  return TDR(TDImpPtr(const_cast<TDImp *>(read)), 1).CmpTD(TDR(TDImpPtr(const_cast<TDImp *>(expected)), 1), 0) == 0;
}

// Markers (attributes and a tag's flavour) come first, then the type word. Basic scalars map
// through ScalarTD, the other known words are handled below, and every other word fails by its
// family.
bool ReadType(Reader &r, Node *node, int32_t depth) {
  if (depth > kMaxFlexNesting) return r.Fail(kFail);
  int16_t flavor = 0;
  if (!ReadMarkers(r, &flavor, node, depth)) return false;
  uint16_t word = r.U16();
  if (r.err) return false;
  node->word = word;
  if (TDR td = ScalarTD(word); !td.IsNull()) {
    node->td = td;
    return true;
  }
  switch (word) {
    case FlexWord::kVoid:
    // Both give void; `word` keeps them apart, and ReadData reads a zero word only for the empty
    // variant.
    case FlexWord::kEmptyVariant: node->td = GetVoidTD(); return true;
    case FlexWord::kFixedPoint:
    case FlexWord::kFixedPointRange: return ReadFixedPoint(r, word, node);
    case FlexWord::kString:
    case FlexWord::kStringToo:
    case FlexWord::kString16:
    case FlexWord::kWideString: node->td = GetStringTD(); return true;
    case FlexWord::kPicture: node->td = GetPictTD(); return true;
    case FlexWord::kPath: node->td = GetPathTD(); return true;
    case FlexWord::kRefnum: {
      ISightlineHelper *helper = GetSightlineHelper();
      if (helper) node->td = helper->AcceptedRefnumTD();
      return (!node->td.IsNull() && node->td.IsRefnum()) || r.Fail(kFail);
    }
    case FlexWord::kVariant: node->td = GetVxVariantTD(); return true;
    case FlexWord::kArray: {
      // The length counts itself and must end exactly where the element type ends.
      uint16_t rank = r.U16();
      uint32_t lengthAt = r.pos;
      uint32_t length = r.U32();
      if (r.err) return false;
      // A block from outside is refused, not the process ended.
      if (rank > kMaxRank) FUNDO_DEBUG_REPORT(kDebugSerious, kIdRank, "VxVariantUnFlattenHelper: nDims too large.");
      if (rank < 1 || rank > kMaxRank || length < 4 || length > r.total - lengthAt) return r.Fail(kFail);
      node->kids.resize(1);
      if (!ReadType(r, &node->kids[0], depth + 1)) return false;
      // An element type that read as void (void or an empty variant) is refused, since it has no
      // data size.
      if (r.pos != lengthAt + length || node->kids[0].td.IsVoid()) return r.Fail(kFail);
      // The rank travels but the sizes do not, so every dimension is variable.
      node->td = TDWArray(node->kids[0].td, TDDimList(rank, TDDim::kVariable)).CheckIn();
      return !node->td.IsNull() || r.Fail(mFullErr);
    }
    case FlexWord::kCluster: {
      uint16_t n = r.U16();
      if (r.err) return false;
      if (n == 0) return r.Fail(kFail);
      node->kids.resize(n);
      TDWCluster c(nullptr);
      for (uint16_t i = 0; i < n; ++i) {
        uint32_t lengthAt = r.pos;
        uint32_t length = r.U32();
        if (r.err) return false;
        // Each element's length counts itself and must end exactly where that element's type ends.
        if (length < 4 || length > r.total - lengthAt) return r.Fail(kFail);
        if (!ReadType(r, &node->kids[i], depth + 1)) return false;
        if (r.pos != lengthAt + length) return r.Fail(kFail);
        c << node->kids[i].td;
      }
      node->td = c.CheckIn();
      if (node->td.IsNull()) return r.Fail(mFullErr);
      // A tagged cluster that lays out a measure-data value of a kind this
      // library has is that measure data.
      TDR mdt;
      // Only a tag with a flavour other than timestamp is tried. When the library makes no measure
      // data for the flavour, or the layouts differ, the plain cluster stays.
      if (flavor != 0 && flavor != MDTFlavor::kTimestamp)
        if (TDImpPtr made = NewMeasureDataImp(flavor)) mdt = TDR(made->CheckIn(), 1);
      if (!mdt.IsNull()) {
        TDRCluster elt = TDRMeasureData(mdt.GetImp(), 1).GetEltTD();
        // Names do not travel: the layouts must agree.
        if (!elt.IsNull() && SameLayout(node->td.GetImpRaw(), elt.GetImpRaw(), 0)) node->td = mdt;
      }
      return true;
    }
    default: break;
  }
  // The high byte is the family: families the reader knows, but with an unknown word in them, fail
  // as malformed, which is turned into the generic error at the top; any other family answers
  // kUnknownFamily.
  int32_t family = word >> 8;
  if (family == 0x08) FUNDO_DEBUG_REPORT(kDebugSerious, kIdSpecial, "Can't handle other special types.");
  if ((family >= 0x01 && family <= 0x06) || family == 0x08 || family == 0x09 || family == 0x0A) return r.Fail(kFail);
  return r.Fail(kUnknownFamily);
}

// Follows the node tree built by ReadType, writing into `datum`, which must hold the descriptor's
// data (zeroed or earlier contents) so existing handles can be reused.
bool ReadData(Reader &r, Node const &node, uint8_t *datum, bool pad, int32_t depth) {
  if (depth > kMaxFlexNesting) return r.Fail(kFail);
  TDImp const *td = node.td.GetImpRaw();
  int32_t code = td->GetTypeCode();
  if (node.word == FlexWord::kEmptyVariant) {
    r.U32();
    return r.err == mgNoErr;
  }
  if (code == TDCode::kVoid) return true;
  if (code == TDCode::kString || code == TDCode::kPict) {
    uint32_t n = 0;
    uint8_t const *from = nullptr;
    CQORStr narrow;
    if (node.word == FlexWord::kWideString) {
      // UTF-16 text becomes the narrow text strings hold.
      uint32_t units = r.U32();
      // Bounding units by half the remaining bytes keeps 2 * units from overflowing and the buffer
      // no larger than the block.
      if (r.err || units > (r.total - r.pos) / 2) return r.Fail(kFail);
      std::u16string wide(units, u'\0');
      if (!r.Take(wide.data(), 2 * units)) return false;  // this build is little-endian, as the block is
      if (AssignFromUtf16(&narrow, wide.data(), static_cast<int32_t>(units)) != VXResult::kOk) return r.Fail(kFail);
      n = static_cast<uint32_t>(narrow.GetSize());
      from = reinterpret_cast<uint8_t const *>(narrow.GetReadPtr());
    } else {
      // The kString16 word carries no count: its data is 16 bytes.
      n = node.word == FlexWord::kString16 ? 16 : r.U32();
      if (!r.Need(n) || n > 0x7FFFFFF0u) return r.Fail(kFail);
    }
    UHandle h = nullptr;
    std::memcpy(&h, datum, sizeof h);
    // Reuses the handle in the datum or makes one, and stores it back, since it may be new.
    if (DSSetHandleSizeOrNewHandle(&h, n + 4) != mgNoErr) return r.Fail(mFullErr);
    std::memcpy(datum, &h, sizeof h);
    auto count = static_cast<int32_t>(n);
    std::memcpy(*h, &count, sizeof count);
    if (from) {
      if (n) std::memcpy(*h + 4, from, n);
      return r.err == mgNoErr;
    }
    // Any failure here is already recorded in `r.err`.
    r.Take(*h + 4, n);
    if (n & 1) r.U8();
    return r.err == mgNoErr;
  }
  if (code == TDCode::kPath) {
    uint32_t start = r.pos;
    uint16_t type = r.U16();
    uint16_t count = r.U16();
    if (r.err) return false;
    Path path = nullptr;
    std::memcpy(&path, datum, sizeof path);
    // A datum without a path gets one from the descriptor's default data before it is set.
    if (!path) {
      if (td->InflateDefData(datum, 0, 1, 0) != mgNoErr) return r.Fail(mFullErr);
      std::memcpy(&path, datum, sizeof path);
    }
    if (type == kPathTypeNotAPath) {
      if (FNotAPath(path) != mgNoErr) return r.Fail(kFail);
    } else if (FEmptyPath(path) != mgNoErr || FSetPathType(path, type) != mgNoErr) {
      return r.Fail(kFail);
    }
    for (uint16_t i = 0; i < count; ++i) {
      unsigned char name[256] = {};
      name[0] = r.U8();
      if (!r.Take(name + 1, name[0])) return false;
      // A path that is not a path must have no components.
      if (type == kPathTypeNotAPath || FAppendName(path, name) != mgNoErr) return r.Fail(kFail);
    }
    // Padding counts from the path's start, matching the writer's PadEven.
    if ((r.pos - start) & 1) r.U8();
    return r.err == mgNoErr;
  }
  if (code == TDCode::kRefnum) {
    ISightlineHelper *helper = GetSightlineHelper();
    uint32_t n = r.U32();
    if (r.err) return false;
    // Reads the length first; a missing helper, or a length running past the block, fails.
    if (!helper || !r.Need(n)) return r.Fail(kFail);
    if (helper->ReadRefnum(r.base + r.pos, n, datum) != 0) return r.Fail(kFail);
    r.pos += n;
    if (n & 1) r.U8();
    return r.err == mgNoErr;
  }
  if (code == TDCode::kVxVariant) {
    OwnedVariant v;
    if (!ReadVariantElement(r, &v, depth + 1)) return false;
    VxVariant *old = VariantAt(datum);
    VxVariant *raw = v.release();
    // The new variant is stored before the old one is destroyed.
    std::memcpy(datum, &raw, sizeof raw);
    VxVariantDestroy(old);
    return true;
  }
  if (code == TDCode::kBoolean) {
    // Any nonzero byte reads as 1.
    datum[0] = r.U8() ? 1 : 0;
    if (pad) r.U8();
    return r.err == mgNoErr;
  }
  // The two-byte Boolean, like the wider numerics below, is read raw at an even offset.
  if (code == TDCode::kBooleanU16) return r.Even() && r.Take(datum, 2);
  if (td->IsBasicNumeric()) {
    TDTypeCode base = NumericBaseCode(static_cast<TDTypeCode>(code));
    if (base == TDCode::kInt8 || base == TDCode::kUInt8) {
      datum[0] = r.U8();
      if (pad) r.U8();
      return r.err == mgNoErr;
    }
    if (base == TDCode::kFloatExt || base == TDCode::kComplexExt) {
      int parts = base == TDCode::kComplexExt ? 2 : 1;
      for (int i = 0; i < parts; ++i) {
        uint8_t stored[16];
        // Each 16-byte part becomes 10 bytes in memory, parts 10 bytes apart, as the writer stores
        // them.
        if (!r.Even() || !r.Take(stored, 16)) return false;
        floatExt x = 0;
        StdToX(stored, &x);
        std::memcpy(datum + 10 * i, &x, 10);
      }
      return true;
    }
    return r.Even() && r.Take(datum, static_cast<uint32_t>(NumericMemorySize(base)));
  }
  if (td->IsFixedPoint()) {
    auto const *f = static_cast<TDFixedPointImp const *>(td);
    uint32_t start = r.pos;
    // The word length was validated when the type was read, so n is at most 8 and the 8-byte copy
    // holds every byte read.
    int32_t n = FxpBytes(f->WordLength());
    uint64_t bits = 0;
    for (int32_t i = 0; i < n; ++i) bits |= static_cast<uint64_t>(r.U8()) << (8 * i);
    std::memcpy(datum, &bits, 8);
    f->NormalizeDatum(datum);
    // The status byte follows the value bytes, as the writer puts it.
    if (f->OverflowStatusAllocated()) datum[kFXPPartSize] = r.U8() ? 1 : 0;
    if (pad && ((r.pos - start) & 1)) r.U8();
    return r.err == mgNoErr;
  }
  if (td->IsTimestamp()) return r.Even() && r.Take(datum, 16);
  if (td->IsMDT() || td->IsClust()) {
    // Measure data fills its element cluster's memory; the element places come from that layout,
    // and the node has one kid per element.
    TDImp const *layout = td->IsMDT() ? static_cast<TDMeasureDataImp const *>(td)->GetEltTD().get() : td;
    if (!layout) return r.Fail(kFail);
    TDRCluster c(TDImpPtr(const_cast<TDImp *>(layout)), 1);
    for (size_t i = 0; i < node.kids.size(); ++i) {
      auto *p = static_cast<uint8_t *>(c.GetEltPtr(static_cast<uint32_t>(i), datum));
      if (!ReadData(r, node.kids[i], p, true, depth + 1)) return false;
    }
    return true;
  }
  if (td->IsArray()) {
    auto const *a = static_cast<TDArrayBaseImp const *>(td);
    TDImp const *e = a->GetEltTDNoCopy().get();
    int32_t rank = static_cast<int32_t>(a->GetNumDims());
    uint32_t start = r.pos;
    std::vector<int32_t> sizes(static_cast<size_t>(rank));
    bool anyPositive = false;
    // Negative sizes are refused; `anyPositive` goes to ArraySetSize with the count.
    for (int32_t &s : sizes) {
      s = static_cast<int32_t>(r.U32());
      if (s < 0) return r.Fail(kFail);
      anyPositive |= s > 0;
    }
    if (r.err) return false;
    int32_t overflow = 0;
    uint32_t count = NArrayElts(rank, sizes.data(), &overflow);
    if (overflow) return r.Fail(kFail);
    // Every element's data takes at least one byte of the block.
    if (count > r.total - r.pos) return r.Fail(kFail);
    // Checked before allocating: dimensions 1000 by 1000 with 50 bytes left are refused here.
    UHandle h = nullptr;
    if (MgErr err = ArraySetSize(e, rank, &h, count, anyPositive, 0)) return r.Fail(err == mFullErr ? mFullErr : kFail);
    std::memcpy(datum, &h, sizeof h);
    if (h && *h) std::memcpy(*h, sizes.data(), sizeof(int32_t) * static_cast<size_t>(rank));
    if (count) {
      uint8_t *p = *h + ArrayElementOffset(e, rank, nullptr);
      int32_t size = e->DataSizeCore(nullptr);
      Node const &kid = node.kids[0];
      // The bulk read needs the kid's raw size to equal the element size in memory, the inverse of
      // the writer's bulk copy; an empty-variant element never takes it.
      int32_t raw = kid.word == FlexWord::kEmptyVariant ? 0 : RawElementSize(kid.td.GetImpRaw());
      if (raw > 0 && raw == size && depth + 1 <= kMaxFlexNesting) {
        // Element by element, a wider kind checks its even offset each time;
        // whole elements of an even width keep it once it holds.
        if (raw > 1 && !r.Even()) return false;
        // Computed in 64 bits and checked against the bytes left before the narrowing in Take.
        uint64_t bytes = uint64_t{count} * static_cast<uint32_t>(raw);
        if (bytes > r.total - r.pos) return r.Fail(kFail);
        if (!r.Take(p, static_cast<uint32_t>(bytes))) return false;  // this build is little-endian, as the block is
      } else {
        for (uint32_t i = 0; i < count; ++i, p += size)
          if (!ReadData(r, kid, p, false, depth + 1)) return false;
      }
    }
    // Padding counts from the first size field, as the writer's does.
    if ((r.pos - start) & 1) r.U8();
    return r.err == mgNoErr;
  }
  return r.Fail(kFail);
}

// A whole element (attributes, type part, data part) as a variant: null
// for the empty variant without attributes.
bool ReadElementIntoVariant(Reader &inner, OwnedVariant *out, int32_t depth) {
  if (depth > kMaxFlexNesting) return inner.Fail(kFail);
  Node node;
  if (!ReadType(inner, &node, depth + 1)) return false;
  OwnedVariant v;
  if (node.word == FlexWord::kEmptyVariant) {
    inner.U32();
    if (inner.err) return false;
  } else {
    TDImp const *td = node.td.GetImpRaw();
    int32_t size = td->DataSizeCore(nullptr);
    std::vector<uint8_t> block(static_cast<size_t>(size > 0 ? size : 1) + 16, 0);
    bool ok = ReadData(inner, node, block.data(), true, depth + 1);
    bool taken = false;
    // A variant read inside a variant replaces the outer one; its pointer is taken from the
    // scratch block.
    if (ok && node.td.IsVxVariant()) {
      // A variant held in a variant takes its place: one level of nesting
      // does not travel.
      v.reset(VariantAt(block.data()));
      taken = true;
    } else if (ok) {
      v.reset(VxVariant::Create());
      if (!v) inner.Fail(mFullErr);
      ok = v && v->SetContents(block.data(), node.td, 1, 1, 0, 0, 0, nullptr) == mgNoErr;
    }
    // The scratch block's owned parts are released whether or not the contents were set, except
    // when the variant pointer itself was taken.
    if (!taken) (void)td->DeflateData(block.data(), block.data() + size, 1, VXHandleAllocInterface());  // releasing only
    if (!ok) return inner.Fail(kFail);
  }
  if (!node.attributes.empty()) {
    // Attributes need a variant to hold them, even when the value was the empty variant.
    if (!v) v.reset(VxVariant::Create());
    if (!v) return inner.Fail(mFullErr);
    for (auto &[name, value] : node.attributes) {
      VxVariant *raw = value.get();
      if (v->SetAttribute(name, &raw, GetVxVariantTD(), nullptr, 1) != mgNoErr) return inner.Fail(kFail);
    }
  }
  *out = std::move(v);
  return true;
}

// The data part of a variant element: a length counting itself, then the
// whole element.
bool ReadVariantElement(Reader &r, OwnedVariant *out, int32_t depth) {
  uint32_t start = r.pos;
  uint32_t length = r.U32();
  if (r.err) return false;
  if (length < 6 || length > r.total - start) return r.Fail(kFail);
  uint32_t end = start + length;
  // The inner reader is bounded at the element's end; its error, or kFail, becomes this reader's.
  Reader inner{r.base, end, r.pos};
  inner.attributes = r.attributes;
  if (!ReadElementIntoVariant(inner, out, depth)) return r.Fail(inner.err == mgNoErr ? kFail : inner.err);
  // A short element is only reported; reading goes on at the element's end either way.
  if (inner.pos != end)
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdSpecial, "UnFlattenFromVIFlexDataWorker: screwed up on a variant!!!");
  r.pos = end;
  return true;
}

// Turns the walk's own failure code into the generic error; other codes pass through.
FUNDO_NODISCARD MgErr TopLevel(MgErr err) { return err == kFail ? mgGenericErr : err; }

}  // namespace

// The block starts with its own length as 32 bits, written as 0 and patched at the end. `*out` is
// swapped only on success, so a failed write leaves it unchanged; the last argument is not used.
FUNDO_NODISCARD MgErr FlattenToVIFlexData(std::vector<uint8_t> *out, TDR const &type, void *data, bool withTypes, bool withData,
                          bool) {
  if (!withTypes && !withData) return mgArgErr;
  if (!out || type.IsNull()) return mgGenericErr;
  if (withData && !data) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdSpecial, "Bad params. How can we add data if no data is given?");
    return mgGenericErr;
  }
  std::vector<uint8_t> block;
  try {
    Writer w{&block, withTypes, withData};
    w.U32(0);
    auto const *datum = static_cast<uint8_t const *>(data);
    if (withTypes && !WriteType(w, type.GetImpRaw(), false, 0, withData ? datum : nullptr)) return mgGenericErr;
    // Without a type part a variant's form cannot depend on its value.
    if (withData && !WriteData(w, type.GetImpRaw(), datum, true, 0, withTypes)) return mgGenericErr;
    if (block.size() > std::numeric_limits<uint32_t>::max()) return mFullErr;
    w.Patch32(0, static_cast<uint32_t>(block.size()));
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  out->swap(block);
  return mgNoErr;
}

// The first four bytes of the block bound every read. The attributes are kept when asked for or
// when no type is expected; a read type must match the expected one under CmpTD option 0.
FUNDO_NODISCARD MgErr UnflattenFromVIFlexData(TDR *typeOut, void **dataOut, char const *block, TDR const *expectedType, bool,
                              char const **dataStream, bool withAttributes) {
  if ((!typeOut && !dataOut) || !block || dataStream) return mgArgErr;
  auto const *base = reinterpret_cast<uint8_t const *>(block);
  Reader r{base, Get32(base)};
  r.attributes = withAttributes || !expectedType || expectedType->IsNull();
  if (r.total < 6) return mgGenericErr;
  Node node;
  try {
    if (!ReadType(r, &node, 0)) return TopLevel(r.err);
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  if (expectedType && !expectedType->IsNull() && node.td.CmpTD(*expectedType, 0) != 0) return mgArgErr;
  if (dataOut) {
    TDImp const *td = node.td.GetImpRaw();
    int32_t size = td->DataSizeCore(nullptr);
    // A null `*dataOut` gets a new cleared block, which the caller then owns. A caller's block is
    // accepted only with an expected type, which makes its layout the read one; it is released and
    // zeroed before reading.
    bool own = *dataOut == nullptr;
    if (!own && !expectedType) return mgArgErr;
    auto *datum = static_cast<uint8_t *>(own ? DSNewPClr(static_cast<uint32_t>(size > 0 ? size : 1)) : *dataOut);
    if (!datum) return mFullErr;
    if (!own) {
      (void)td->DeflateData(datum, datum + size, 1, VXHandleAllocInterface());  // releasing before the reset
      std::memset(datum, 0, static_cast<size_t>(size));
    }
    bool ok = false;
    try {
      ok = ReadData(r, node, datum, true, 0);
    } catch (std::bad_alloc const &) {
      r.Fail(mFullErr);
    }
    // On failure the partial data is released, and the block is either freed (when made here) or
    // zeroed, so nothing read stays behind.
    if (!ok) {
      (void)td->DeflateData(datum, datum + size, 1, VXHandleAllocInterface());  // already failing
      if (own)
        DSDisposePtr(datum);
      else
        std::memset(datum, 0, static_cast<size_t>(size));
      return TopLevel(r.err == mgNoErr ? kFail : r.err);
    }
    *dataOut = datum;
  }
  if (typeOut) *typeOut = node.td;
  return mgNoErr;
}

// The address of a local pointer serves as the variant datum, a slot holding a pointer.
FUNDO_NODISCARD MgErr FlattenVariantToFlexData(std::vector<uint8_t> *out, VxVariant const *variant) {
  VxVariant const *slot = variant;
  return FlattenToVIFlexData(out, GetVxVariantTD(), &slot, true, true, false);
}

// The block's stated length must fit within `size`. The whole element is read as a variant with no
// expected type; the empty variant without attributes gives null.
FUNDO_NODISCARD MgErr UnflattenFlexDataToVariant(uint8_t const *block, size_t size, VxVariant **variant, bool withAttributes) {
  if (!block || !variant || size < 6) return mgArgErr;
  uint32_t total = Get32(block);
  if (total < 6 || total > size) return mgGenericErr;
  Reader r{block, total};
  r.attributes = withAttributes;
  OwnedVariant v;
  try {
    if (!ReadElementIntoVariant(r, &v, 0)) return TopLevel(r.err == mgNoErr ? kFail : r.err);
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  *variant = v.release();
  return mgNoErr;
}

// The blob's block is taken from it: freed when getting the data failed, else handed to the caller
// with its size when `size` is given.
int32_t VxVarToKELPFlex(VxVariant *variant, void **bytes, int32_t *size) {
  if (!variant || !variant->IsSane() || !bytes) return mgArgErr;
  CQORLBlobNoDispose blob;
  int32_t hr = variant->GetFlexDataStr(&blob);
  int32_t n = blob.GetSize();
  unsigned char *block = blob.TakeBlock();
  if (hr != VXResult::kOk) {
    if (block) DSDisposePtr(block);
    return hr;
  }
  if (!block) return mFullErr;
  *bytes = block;
  if (size) *size = n;
  return hr;
}

// A null `*variant` gets a new one before the bytes are set into it.
FUNDO_NODISCARD MgErr KELPFlexToVxVar(void const *bytes, int32_t size, VxVariant **variant) {
  if (!bytes || size <= 0 || !variant) return mgArgErr;
  if (*variant && !(*variant)->IsSane()) return mgArgErr;
  if (!*variant) {
    *variant = VxVariant::Create();
    if (!*variant) return mFullErr;
  }
  // The caller's bytes are only read.
  CQORLBlobNoDispose blob(const_cast<unsigned char *>(static_cast<unsigned char const *>(bytes)), size, true);
  return FlexHResultToMgErr((*variant)->SetFlexDataStr(&blob));
}

// Fills `*out` with a 32-bit count followed by the block; any failure returns without touching
// `*out`.
void FlattenToVIFlexDataDLL(VxVariant **variant, LStrHandle *out) {
  if (!variant || !out) return;
  std::vector<uint8_t> block;
  if (FlattenVariantToFlexData(&block, *variant) != mgNoErr || block.size() > 0x7FFFFFF0u) return;
  auto h = reinterpret_cast<UHandle>(*out);
  if (DSSetHandleSizeOrNewHandle(&h, static_cast<uint32_t>(block.size()) + 4) != mgNoErr) return;
  auto n = static_cast<int32_t>(block.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, block.data(), block.size());
  *out = reinterpret_cast<LStrHandle>(h);
}

// An installed host translation takes precedence; otherwise only success and out-of-memory keep
// their meaning, and every other error becomes a plain failure.
int32_t FlexMgErrToHResult(MgErr err) {
  if (VXErrorTranslationProc proc = GetMgErrToHResultProc()) return proc(err);
  if (err == mgNoErr) return VXResult::kOk;
  return err == mFullErr ? VXResult::kOutOfMemory : VXResult::kFail;
}

FUNDO_NODISCARD MgErr FlexHResultToMgErr(int32_t hr) {
  if (VXErrorTranslationProc proc = GetHResultToMgErrProc()) return proc(hr);
  if (hr == VXResult::kOk) return mgNoErr;
  return hr == VXResult::kOutOfMemory ? mFullErr : mgGenericErr;
}

// The size of one element in a type part from its header alone: markers 2 or 2 + length, an array
// 4 + its self-counting length, a cluster the sum of its element lengths after 4 bytes, fixed
// point 10, a range 10 plus its three values, and any other type word 2. A cluster of two scalars
// gives 4 + 6 + 6 = 16.
FUNDO_NODISCARD MgErr FlexElementSize(uint8_t const *p, uint8_t const *end, uint32_t *size) {
  if (!p || !end || !size || end - p < 2) return mgGenericErr;
  uint64_t room = static_cast<uint64_t>(end - p);
  uint16_t word = Get16(p);
  uint16_t kind = word & FlexWord::kKindMask;
  if (kind == FlexWord::kShortMarker) {
    *size = 2;
    return mgNoErr;
  }
  if (kind == FlexWord::kLongMarker) {
    if (room < 6) return mgGenericErr;
    uint32_t length = Get32(p + 2);
    if (length < 4 || 2 + uint64_t{length} > room) return mgGenericErr;
    *size = 2 + length;
    return mgNoErr;
  }
  if (kind != 0) return mgGenericErr;
  switch (word) {
    case FlexWord::kArray: {
      if (room < 8) return mgGenericErr;
      uint32_t length = Get32(p + 4);
      if (length < 4 || 4 + uint64_t{length} > room) return mgGenericErr;
      *size = 4 + length;
      return mgNoErr;
    }
    case FlexWord::kCluster: {
      if (room < 4) return mgGenericErr;
      uint16_t n = Get16(p + 2);
      if (n == 0) return mgGenericErr;
      uint64_t at = 4;
      for (uint16_t i = 0; i < n; ++i) {
        if (at + 4 > room) return mgGenericErr;
        uint32_t length = Get32(p + at);
        // The 31-bit bounds keep the sum, held in 64 bits, from exceeding what the 32-bit size can
        // hold.
        if (length < 4 || length > 0x7FFFFFFFu) return mgGenericErr;
        at += length;
        if (at > room || at > 0x7FFFFFFFu) return mgGenericErr;
      }
      *size = static_cast<uint32_t>(at);
      return mgNoErr;
    }
    case FlexWord::kFixedPoint:
      if (room < 10) return mgGenericErr;
      *size = 10;
      return mgNoErr;
    case FlexWord::kFixedPointRange: {
      uint64_t at = 10;
      for (int i = 0; i < 3; ++i) {
        if (at + 8 > room) return mgGenericErr;
        uint16_t wl = Get16(p + at + 2);
        // Keeping wl at most 32768 keeps FxpBytes at most 4096 bytes per value.
        if (wl > 32768) return mgGenericErr;
        uint32_t n = static_cast<uint32_t>(FxpBytes(wl));
        at += 8 + n + (n & 1);
      }
      if (at > room) return mgGenericErr;
      *size = static_cast<uint32_t>(at);
      return mgNoErr;
    }
    default: *size = 2; return mgNoErr;
  }
}

// Searches the leading markers for the long marker with `tag`; the first type word, or any
// malformed element, ends the search with null.
uint8_t const *FindFlexMarker(uint8_t const *p, uint8_t const *end, uint16_t tag) {
  uint16_t want = static_cast<uint16_t>(tag | FlexWord::kLongMarker);
  while (p && end && end - p >= 2) {
    uint16_t word = Get16(p);
    if ((word & FlexWord::kKindMask) == 0) return nullptr;
    if (word == want) return p;
    uint32_t size = 0;
    if (FlexElementSize(p, end, &size) != mgNoErr) return nullptr;
    p += size;
  }
  return nullptr;
}

// Skips `length` bytes from the length field (the length counting itself), then any marker
// elements, and answers the first type word; with length 12 the scan starts 12 bytes after
// `lengthField`.
uint8_t const *SkipToTypeWord(uint8_t const *lengthField, uint8_t const *end) {
  if (!lengthField || !end || end - lengthField < 4) return nullptr;
  uint32_t length = Get32(lengthField);
  if (length < 4 || length > static_cast<uint64_t>(end - lengthField)) return nullptr;
  uint8_t const *p = lengthField + length;
  while (end - p >= 2) {
    uint16_t word = Get16(p);
    if ((word & FlexWord::kKindMask) == 0) return p;
    uint32_t size = 0;
    if (FlexElementSize(p, end, &size) != mgNoErr) return nullptr;
    p += size;
  }
  return nullptr;
}
