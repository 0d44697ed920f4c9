// plugins/Zelt5/plugin/values/Zelt5Values.cpp - conversions between ODS values and host value buffers.
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"
#include "qor/log/Log.h"

namespace Zelt5 {
namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;
using qor::kelp::StringBase;
using qor::util::file::log::ILog;
using qor::util::file::log::ILogOut;

// Source name that every warning and error of this file is logged under.
constexpr const char *kValuesSource = "Zelt5Util";
// Thrown, not returned, whenever a host buffer comes back shorter than asked for; the header names
// it as the error callers receive for exhausted memory.
constexpr DataCache::cErrCodeDa kNoMemory = DataCache::eMemoryAllocError;

// Logs a warning made of text, the traced data type and an optional tail. The type is traced only
// when the log hands out a line to write into, and a null tail adds nothing.
void WarnDataType(ILog &log, unsigned line, const char16_t *text, int32_t type, const char16_t *tail) {
  ILogOut out = log.Warning(kValuesSource, line) << text;
  if (out.Line()) TraceDataType(*out.Line(), type);
  if (tail) out << tail;
}

// A null CORBA string becomes an empty text rather than reaching FromUtf8.
StringBase ValuesText(const char *utf8) { return FromUtf8(utf8 ? utf8 : ""); }

// ODS keeps 64-bit integers as two halves; LongLongValue joins them, and the cast gives the signed
// value the host stores.
int64_t ValuesLongLong(const ods::T_LONGLONG &v) { return int64_t(LongLongValue(v)); }

// Fills a temporary buffer of n values; a host allocator without memory is
// thrown, never taken for an empty success.
template <class T, class Make>
void FillTyped(ToValueContainerDa &out, DataCache::cValTypDa type, int32_t n, Make make) {
  // The values go into a local buffer that is swapped in only at the end, so out is left as it was
  // when the throw leaves early.
  ToValueContainerDa filled;
  T *target = static_cast<T *>(filled.BeginFill(type, n));
  // A null target is accepted only for n of zero, where the loop writes nothing.
  if (!target && n > 0) throw kNoMemory;
  for (int32_t i = 0; i < n; ++i) target[i] = make(i);
  filled.EndFill(n);
  out.Swap(filled);
}

// Copies n values into out through the host allocator.
template <class T>
void CopyTyped(ToValueContainerDa &out, int32_t n, const T *values) {
  ToValueContainerDa copied;
  copied.Assign(n, values);
  // Assign reports no failure itself: a count that differs from n is how a failed allocation
  // shows, and out is swapped only after this check.
  if (n > 0 && copied.Count() != n) throw kNoMemory;
  out.Swap(copied);
}

// A whole column is copied into fresh host memory, where taking one page
// fault per page costs more than the copy: the pages are mapped in one call
// (a hint, ignored where the system offers none).
void PrefaultPages(void *data, size_t bytes) {
  // Copies under 8 MiB are left to fault page by page.
  constexpr size_t kWorthIt = size_t(8) << 20;
  if (bytes < kWorthIt) return;
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned range, so the start is rounded up and the end rounded down to
  // whole pages inside the buffer; with 4096-byte pages, data at 0x1010 and 8 MiB of bytes give
  // the range 0x2000 to 0x801000.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  // The result is ignored: if madvise fails, the memcpy that follows still faults the pages in as
  // it goes.
  if (end > begin) ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
}

// Copies n same-typed plain values into out through the host allocator.
template <class T>
void CopyPlain(ToValueContainerDa &out, DataCache::cValTypDa type, int32_t n, const T *values) {
  // An empty copy skips BeginFill, whose null result would otherwise be taken for exhausted
  // memory.
  if (n < 1) {
    CopyTyped(out, n, values);
    return;
  }
  ToValueContainerDa copied;
  void *target = copied.BeginFill(type, n);
  if (!target) throw kNoMemory;
  // values already points at the first value of the window, so exactly n values are read from
  // there.
  PrefaultPages(target, size_t(n) * sizeof(T));
  std::memcpy(target, values, size_t(n) * sizeof(T));
  copied.EndFill(n);
  out.Swap(copied);
}

// Hands over the window of an intermediate buffer of all values: the
// buffer itself when the window is all of it.
void HandOver(ToValueContainerDa &all, int32_t start, int32_t n, ToValueContainerDa &out) {
  // When the window is the whole intermediate buffer, that buffer is swapped over and no second
  // copy is made.
  if (start == 0 && n == all.Count()) {
    out.Swap(all);
    return;
  }
  ToValueContainerDa window;
  // Otherwise only the range is copied; a shorter result means the host had no memory.
  all.GetRange(start, n, window);
  if (n > 0 && window.Count() != n) throw kNoMemory;
  out.Swap(window);
}

// Kinds that hold one value, although a complex value counts as two numbers and an external
// reference as three texts.
bool IsSingle(int32_t type) { return (type >= ods::DT_STRING && type <= ods::DT_DCOMPLEX) || type == ods::DT_EXTERNALREFERENCE || type == ods::DT_ENUM; }

}  // namespace

// Counts the host values a union becomes: one per single value, two for a complex (real and
// imaginary part), three for an external reference, and for a sequence its length times the same
// factor. For example, a DS_COMPLEX of 4 entries counts 8.
int32_t CountValues(const ods::TS_Union &value, ILog &log) {
  const int32_t type = int32_t(value._d());
  switch (type) {
    case ods::DT_STRING: case ods::DT_SHORT: case ods::DT_FLOAT: case ods::DT_BOOLEAN: case ods::DT_BYTE:
    case ods::DT_LONG: case ods::DT_DOUBLE: case ods::DT_LONGLONG: case ods::DT_DATE: case ods::DT_BYTESTR:
    case ods::DT_BLOB: case ods::DT_ENUM:
      return 1;
    case ods::DT_COMPLEX: case ods::DT_DCOMPLEX: return 2;
    case ods::DT_EXTERNALREFERENCE: return 3;
    case ods::DS_STRING: return int32_t(value.stringSeq().length());
    case ods::DS_SHORT: return int32_t(value.shortSeq().length());
    case ods::DS_FLOAT: return int32_t(value.floatSeq().length());
    case ods::DS_BOOLEAN: return int32_t(value.booleanSeq().length());
    case ods::DS_BYTE: return int32_t(value.byteSeq().length());
    case ods::DS_LONG: return int32_t(value.longSeq().length());
    case ods::DS_DOUBLE: return int32_t(value.doubleSeq().length());
    case ods::DS_LONGLONG: return int32_t(value.longlongSeq().length());
    case ods::DS_COMPLEX: return int32_t(2 * value.complexSeq().length());
    case ods::DS_DCOMPLEX: return int32_t(2 * value.dcomplexSeq().length());
    case ods::DS_DATE: return int32_t(value.dateSeq().length());
    case ods::DS_BYTESTR: return int32_t(value.bytestrSeq().length());
    case ods::DS_EXTERNALREFERENCE: return int32_t(3 * value.extRefSeq().length());
    case ods::DS_ENUM: return int32_t(value.enumSeq().length());
    // Any other kind, such as an id, is warned about and counted as zero.
    default:
      WarnDataType(log, __LINE__, u"CountValues: Unknown how to count values of datatype ", type, u".");
      return 0;
  }
}

int32_t CountValues(const ods::NameValueUnit &value, bool &valid, ILog &log) {
  // Flag 15 is the only value taken as valid.
  valid = value.value.flag == 15;
  return CountValues(value.value.u, log);
}

// Copies up to count host values, beginning at start, out of the union into out. Returns false
// only for a bad range or a kind it cannot convert.
bool TsUnionToContainer(const ods::TS_Union &value, int32_t start, int32_t count, ToValueContainerDa &out, ILog &log) {
  const int32_t total = CountValues(value, log);
  const int64_t remaining = int64_t(total) - int64_t(start);
  // A start at the end, or an empty sequence with start 0, copies nothing, leaves out unchanged
  // and still succeeds.
  if (remaining == 0) return true;
  // A negative start would read before the sequence: the same refusal as a window past its end.
  if (remaining < 0 || start < 0) {
    log.Warning(kValuesSource, __LINE__) << u"FillContainer: Illegal range access to vector variable!";
    return false;
  }
  // The count is clipped to what is left, and a negative count becomes zero: with 10 values and
  // start 4, a count of 3 gives 3, a count of 20 gives 6 and a count of -1 gives 0.
  const int32_t n = count < remaining ? (count < 0 ? 0 : count) : int32_t(remaining);
  const int32_t type = int32_t(value._d());
  // Single kinds are copied whole, as one to three host values.
  if (IsSingle(type)) {
    switch (type) {
      case ods::DT_STRING: {
        const StringBase s = ValuesText(value.stringVal());
        CopyTyped(out, 1, &s);
        return true;
      }
      case ods::DT_SHORT: {
        const int16_t v = value.shortVal();
        CopyTyped(out, 1, &v);
        return true;
      }
      case ods::DT_FLOAT: {
        const float v = value.floatVal();
        CopyTyped(out, 1, &v);
        return true;
      }
      case ods::DT_BOOLEAN: {
        // Booleans reach the host as 16-bit integers holding 0 or 1.
        const int16_t v = BooleanOctet(value.booleanVal()) ? 1 : 0;
        CopyTyped(out, 1, &v);
        return true;
      }
      case ods::DT_BYTE: {
        const uint8_t v = value.byteVal();
        CopyTyped(out, 1, &v);
        return true;
      }
      case ods::DT_LONG: {
        const int32_t v = value.longVal();
        CopyTyped(out, 1, &v);
        return true;
      }
      case ods::DT_ENUM: {
        const int32_t v = value.enumVal();
        CopyTyped(out, 1, &v);
        return true;
      }
      case ods::DT_DOUBLE: {
        const double v = value.doubleVal();
        CopyTyped(out, 1, &v);
        return true;
      }
      case ods::DT_LONGLONG: {
        const int64_t v = ValuesLongLong(value.longlongVal());
        CopyTyped(out, 1, &v);
        return true;
      }
      case ods::DT_DATE: {
        // A null date string gives a Timestamp built from an empty text.
        const Timestamp t(value.dateVal() ? static_cast<const char *>(value.dateVal()) : "");
        CopyTyped(out, 1, &t);
        return true;
      }
      case ods::DT_BYTESTR: {
        const StringBase s = ByteStrToText(value.bytestrVal());
        CopyTyped(out, 1, &s);
        return true;
      }
      case ods::DT_BLOB: {
        const StringBase s = BlobToText(value.blobVal());
        CopyTyped(out, 1, &s);
        return true;
      }
      case ods::DT_COMPLEX: {
        // The real part comes first and the imaginary part second, matching the order of the
        // sequence case below.
        const float v[2] = {value.complexVal().r, value.complexVal().i};
        CopyTyped(out, 2, v);
        return true;
      }
      case ods::DT_DCOMPLEX: {
        const double v[2] = {value.dcomplexVal().r, value.dcomplexVal().i};
        CopyTyped(out, 2, v);
        return true;
      }
      case ods::DT_EXTERNALREFERENCE: {
        const ods::T_ExternalReference &r = value.extRefVal();
        // The three texts of a reference, in the order description, MIME type, location.
        const StringBase v[3] = {ValuesText(r.description), ValuesText(r.mimeType), ValuesText(r.location)};
        CopyTyped(out, 3, v);
        return true;
      }
      default:
        break;
    }
  }
  switch (type) {
    case ods::DS_SHORT:
      // Plain number sequences are copied straight from the ODS buffer at start; short and long
      // buffers are read as the host's 16-bit and 32-bit integers.
      CopyPlain(out, DataCache::eI16Da, n, reinterpret_cast<const int16_t *>(value.shortSeq().get_buffer()) + start);
      return true;
    case ods::DS_FLOAT:
      CopyPlain(out, DataCache::eF32Da, n, value.floatSeq().get_buffer() + start);
      return true;
    case ods::DS_BYTE:
      CopyPlain(out, DataCache::eU8Da, n, value.byteSeq().get_buffer() + start);
      return true;
    case ods::DS_LONG:
      CopyPlain(out, DataCache::eI32Da, n, reinterpret_cast<const int32_t *>(value.longSeq().get_buffer()) + start);
      return true;
    case ods::DS_DOUBLE:
      CopyPlain(out, DataCache::eF64Da, n, value.doubleSeq().get_buffer() + start);
      return true;
    case ods::DS_BOOLEAN: {
      const ods::S_BOOLEAN &seq = value.booleanSeq();
      // Booleans and 64-bit integers change representation, so each value is made one at a time.
      FillTyped<int16_t>(out, DataCache::eI16Da, n,
                         [&](int32_t i) { return int16_t(BooleanOctet(seq[start + i]) ? 1 : 0); });
      return true;
    }
    case ods::DS_LONGLONG: {
      const ods::S_LONGLONG &seq = value.longlongSeq();
      FillTyped<int64_t>(out, DataCache::eI64Da, n, [&](int32_t i) { return ValuesLongLong(seq[start + i]); });
      return true;
    }
    case ods::DS_STRING: {
      const ods::S_STRING &seq = value.stringSeq();
      // Texts are converted into a local list first, then copied into host memory in one Assign.
      std::vector<StringBase> list;
      list.reserve(size_t(n));
      for (int32_t i = 0; i < n; ++i) list.push_back(ValuesText(seq[start + i]));
      CopyTyped(out, n, list.data());
      return true;
    }
    case ods::DS_DATE: {
      const ods::S_DATE &seq = value.dateSeq();
      std::vector<Timestamp> list;
      list.reserve(size_t(n));
      for (int32_t i = 0; i < n; ++i) list.emplace_back(static_cast<const char *>(seq[start + i]));
      CopyTyped(out, n, list.data());
      return true;
    }
    case ods::DS_COMPLEX: {
      const ods::S_COMPLEX &seq = value.complexSeq();
      ToValueContainerDa all;
      // Complex sequences are flattened whole into real and imaginary pairs, and only then is the
      // window cut, so start counts in parts: a start of 1 begins with the imaginary part of the
      // first entry.
      FillTyped<float>(all, DataCache::eF32Da, total,
                       [&](int32_t i) { return i % 2 == 0 ? seq[i / 2].r : seq[i / 2].i; });
      HandOver(all, start, n, out);
      return true;
    }
    case ods::DS_DCOMPLEX: {
      const ods::S_DCOMPLEX &seq = value.dcomplexSeq();
      ToValueContainerDa all;
      FillTyped<double>(all, DataCache::eF64Da, total,
                        [&](int32_t i) { return i % 2 == 0 ? seq[i / 2].r : seq[i / 2].i; });
      HandOver(all, start, n, out);
      return true;
    }
    case ods::DS_EXTERNALREFERENCE: {
      const ods::S_ExternalReference &seq = value.extRefSeq();
      std::vector<StringBase> list;
      // Each reference gives three texts; the list is built for all of them before HandOver cuts
      // the window.
      list.reserve(size_t(total));
      for (uint32_t i = 0; i < seq.length(); ++i) {
        list.push_back(ValuesText(seq[i].description));
        list.push_back(ValuesText(seq[i].mimeType));
        list.push_back(ValuesText(seq[i].location));
      }
      ToValueContainerDa all;
      CopyTyped(all, total, list.data());
      HandOver(all, start, n, out);
      return true;
    }
    default:
      WarnDataType(log, __LINE__, u"FillToContainer: Unknown how to handle datatype ", type, nullptr);
      return false;
  }
}

bool TsValueToContainer(const ods::TS_Value &value, int32_t start, int32_t count, ToValueContainerDa &out, bool &valid,
                        ILog &log) {
  // Validity comes from the flag, while the values are copied whatever the flag says.
  valid = value.flag == 15;
  return TsUnionToContainer(value.u, start, count, out, log);
}

bool NameValueUnitToContainer(const ods::NameValueUnit &value, int32_t start, int32_t count, ToValueContainerDa &out,
                              bool &valid, ILog &log) {
  return TsValueToContainer(value.value, start, count, out, valid, log);
}

bool FillSequenceToContainer(const ods::TS_Value &value, ToValueContainerDa &out, ILog &log) {
  const int32_t type = int32_t(value.u._d());
  // Each kind from DT_STRING to DS_ENUM except the two id kinds is converted; every other kind is
  // only warned about.
  const bool countable = (type >= ods::DT_STRING && type <= ods::DS_ENUM && type != ods::DT_ID && type != ods::DS_ID);
  if (!countable) {
    // Called only for the warning its default case logs; the count itself is not used.
    CountValues(value.u, log);  // its Warning
    return false;
  }
  return TsUnionToContainer(value.u, 0, kAllValues, out, log);
}

void Base64Encode(const uint8_t *data, size_t length, std::string &out) {
  // The output is sized to the padded Base64 length, four characters for each started group of
  // three bytes: 5 bytes reserve 8.
  out.assign(4 * ((length + 2) / 3), '\0');
  if (length == 0) return;
  // One block call per chunk that fits its int length.
  size_t written = 0;
  // The chunk size is a multiple of three, so only the last chunk can end in padding and the
  // outputs of all chunks join into one Base64 text.
  constexpr size_t kChunk = size_t(3) << 28;
  for (size_t done = 0; done < length; done += kChunk) {
    const size_t part = length - done < kChunk ? length - done : kChunk;
    // EVP_EncodeBlock returns how many characters it wrote, which both places the next chunk and
    // gives the final size.
    written += size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()) + written, data + done, int(part)));
  }
  out.resize(written);
}

StringBase ByteStrToText(const unsigned char *bytes, size_t length) {
  // Empty bytes give an empty text; any other value becomes the marker prefix followed by the
  // Base64 of the bytes.
  if (length == 0) return StringBase();
  std::string text = "qor_base64:__qor_blobdata:";
  std::string encoded;
  Base64Encode(bytes, length, encoded);
  text += encoded;
  return FromUtf8(text.c_str());
}

StringBase BlobToText(ods::Blob_ptr blob) {
  // A nil blob gives an empty text and leaves nothing to destroy.
  if (CORBA::is_nil(blob)) return StringBase();
  // Destroyed whatever the reads do.
  struct Destroy {
    ods::Blob_ptr blob;
    bool done = false;
    // Destroys the blob when any step before the explicit destroy throws; an exception from
    // destroy itself is swallowed so that the first exception goes on.
    ~Destroy() {
      if (done) return;
      try {
        blob->destroy();
      } catch (...) {
      }
    }
  } destroy{blob};
  // All bytes are read in one get, starting at offset 0.
  const CORBA::Long length = blob->getLength();
  ods::S_BYTE_var bytes = blob->get(0, length);
  std::string text;
  // A blob with no bytes gives an empty text, and the blob is still destroyed.
  if (bytes->length() > 0) {
    CORBA::String_var header = blob->getHeader();
    text = "qor_base64:";
    // The header is written as a name part only when it is present and not empty.
    if (header.in() && *header.in()) {
      text += "__qor_blobname:";
      text += header.in();
    }
    text += "__qor_blobdata:";
    std::string encoded;
    Base64Encode(bytes->get_buffer(), bytes->length(), encoded);
    text += encoded;
  }
  // Marked done first so the guard does not destroy the blob a second time; an exception from this
  // destroy reaches the caller.
  destroy.done = true;
  blob->destroy();
  return FromUtf8(text.c_str());
}

// Gives the length of the date texts written for an attribute: the ODS default without an
// attribute, 23 for lengths of 24 or more, 14 for lengths below 8, and otherwise the attribute's
// own length. For example, 17 stays 17 and 30 becomes 23.
int DateLength(const ods::ApplAttr *attribute) {
  if (!attribute) return Timestamp::kOdsDateLength;
  if (attribute->length >= 24) return 23;
  if (attribute->length < 8) return 14;
  return attribute->length;
}

namespace {

CORBA::String_var ServerText(const StringBase &text, const PluginParameters &parameters) {
  // The text is converted for a server with or without Unicode support, as the parameters say, and
  // returned in a String_var that owns the copy.
  return CORBA::string_dup(ToServerString(text, parameters.serverSupportsUnicode).c_str());
}

char *DateText(const Timestamp &t, int length) {
  // A CORBA-allocated string, which the union setter or sequence element it is assigned to takes
  // over under the CORBA char* rules.
  char *text = CORBA::string_alloc(CORBA::ULong(length));
  t.ToOdsString(length, text);
  return text;
}

// -1 matches no ODS data type, so without an attribute none of the attribute-specific cases
// applies.
int32_t AttributeType(const ods::ApplAttr *attribute) { return attribute ? int32_t(attribute->dType) : -1; }

// Points an ODS sequence at the host buffer's values without copying.
template <class Sequence, class T>
void Borrow(Sequence &seq, int32_t n, const void *data) {
  // With release false the sequence does not own the buffer, so the host buffer must outlive the
  // ODS value that points into it.
  seq.replace(CORBA::ULong(n), CORBA::ULong(n), static_cast<T *>(const_cast<void *>(data)), false);
}

}  // namespace

// Writes the first value of in, or three texts for an external reference, as one ODS value of the
// matching kind. Returns false, with out unchanged, for types it cannot map.
bool AssignSingleValue(const ToValueContainerDa &in, const ods::ApplAttr *attribute, bool enumerated,
                       ods::TS_Value &out, const PluginParameters &parameters) {
  const int32_t attributeType = AttributeType(attribute);
  switch (in.Type()) {
    case DataCache::eU8Da: out.u.byteVal(in.GetByte(0)); break;
    case DataCache::eI16Da:
      // A 16-bit host integer is written as a Boolean only when the attribute says so, and any
      // non-zero value becomes true.
      if (attributeType == ods::DT_BOOLEAN) {
        out.u.booleanVal(in.GetShort(0) != 0);
      } else {
        out.u.shortVal(in.GetShort(0));
      }
      break;
    case DataCache::eI32Da:
      if (enumerated) {
        out.u.enumVal(in.GetLong(0));
      } else {
        out.u.longVal(in.GetLong(0));
      }
      break;
    case DataCache::eI64Da: {
      // The value is split into its two 32-bit halves through its unsigned form: -1 gives high and
      // low both -1, and 2^32 + 2 gives high 1 and low 2.
      const uint64_t v = uint64_t(in.GetLongLong(0));
      ods::T_LONGLONG ll;
      ll.high = CORBA::Long(uint32_t(v >> 32));
      ll.low = CORBA::Long(uint32_t(v));
      out.u.longlongVal(ll);
      break;
    }
    case DataCache::eF32Da: out.u.floatVal(in.GetFloat(0)); break;
    case DataCache::eF64Da: out.u.doubleVal(in.GetDouble(0)); break;
    case DataCache::eTimeDa: out.u.dateVal(DateText(in.GetTime(0), DateLength(attribute))); break;
    case DataCache::eStringDa:
      // An external reference is read as up to three texts; any text that is missing stays empty.
      if (attributeType == ods::DT_EXTERNALREFERENCE) {
        ods::T_ExternalReference r;
        r.description = CORBA::string_dup("");
        r.mimeType = CORBA::string_dup("");
        r.location = CORBA::string_dup("");
        if (in.Count() > 0) r.description = ServerText(in.GetString(0), parameters);
        if (in.Count() > 1) r.mimeType = ServerText(in.GetString(1), parameters);
        if (in.Count() > 2) r.location = ServerText(in.GetString(2), parameters);
        out.u.extRefVal(r);
      } else if (attributeType == ods::DT_BYTESTR || attributeType == ods::DT_BLOB) {
        return false;
      } else {
        out.u.stringVal(ServerText(in.GetString(0), parameters)._retn());
      }
      break;
    default: return false;
  }
  out.flag = 15;
  return true;
}

// Writes all values of in as one ODS sequence. Byte, short, long and floating-point sequences
// borrow the host buffer; every other kind is converted into a sequence that owns its data.
bool AssignValueSequence(const ToValueContainerDa &in, const ods::ApplAttr *attribute, bool enumerated,
                         ods::TS_Value &out, const PluginParameters &parameters) {
  const int32_t attributeType = AttributeType(attribute);
  const int32_t n = in.Count();
  const void *data = in.Data();
  switch (in.Type()) {
    case DataCache::eU8Da:
      out.u.byteSeq(ods::S_BYTE());
      Borrow<ods::S_BYTE, CORBA::Octet>(out.u.byteSeq(), n, data);
      break;
    case DataCache::eI16Da:
      // Booleans are converted one by one, since the host keeps them as 16-bit integers.
      if (attributeType == ods::DS_BOOLEAN) {
        ods::S_BOOLEAN seq(static_cast<CORBA::ULong>(n));
        seq.length(CORBA::ULong(n));
        for (int32_t i = 0; i < n; ++i) seq[CORBA::ULong(i)] = in.GetShort(i) != 0;
        out.u.booleanSeq(seq);
      } else {
        out.u.shortSeq(ods::S_SHORT());
        Borrow<ods::S_SHORT, CORBA::Short>(out.u.shortSeq(), n, data);
      }
      break;
    case DataCache::eI32Da:
      if (enumerated) {
        ods::S_LONG seq(static_cast<CORBA::ULong>(n), static_cast<CORBA::ULong>(n),
                        static_cast<CORBA::Long *>(const_cast<void *>(data)), false);
        out.u.enumSeq(seq);  // a copy: the numbers of item names live only during the conversion
      } else {
        out.u.longSeq(ods::S_LONG());
        Borrow<ods::S_LONG, CORBA::Long>(out.u.longSeq(), n, data);
      }
      break;
    case DataCache::eI64Da: {
      ods::S_LONGLONG seq(static_cast<CORBA::ULong>(n));
      seq.length(CORBA::ULong(n));
      for (int32_t i = 0; i < n; ++i) {
        const uint64_t v = uint64_t(in.GetLongLong(i));
        seq[CORBA::ULong(i)].high = CORBA::Long(uint32_t(v >> 32));
        seq[CORBA::ULong(i)].low = CORBA::Long(uint32_t(v));
      }
      out.u.longlongSeq(seq);
      break;
    }
    case DataCache::eF32Da:
      out.u.floatSeq(ods::S_FLOAT());
      Borrow<ods::S_FLOAT, CORBA::Float>(out.u.floatSeq(), n, data);
      break;
    case DataCache::eF64Da:
      out.u.doubleSeq(ods::S_DOUBLE());
      Borrow<ods::S_DOUBLE, CORBA::Double>(out.u.doubleSeq(), n, data);
      break;
    case DataCache::eTimeDa: {
      const int length = DateLength(attribute);
      ods::S_DATE seq(static_cast<CORBA::ULong>(n));
      seq.length(CORBA::ULong(n));
      for (int32_t i = 0; i < n; ++i) seq[CORBA::ULong(i)] = DateText(in.GetTime(i), length);
      out.u.dateSeq(seq);
      break;
    }
    case DataCache::eStringDa:
      if (attributeType == ods::DS_EXTERNALREFERENCE) {
        // Three texts make one reference, and a remainder is dropped, so 7 texts give 2
        // references.
        const int32_t references = n / 3;
        ods::S_ExternalReference seq(static_cast<CORBA::ULong>(references));
        seq.length(CORBA::ULong(references));
        for (int32_t k = 0; k < references; ++k) {
          seq[CORBA::ULong(k)].description = ServerText(in.GetString(3 * k), parameters);
          seq[CORBA::ULong(k)].mimeType = ServerText(in.GetString(3 * k + 1), parameters);
          seq[CORBA::ULong(k)].location = ServerText(in.GetString(3 * k + 2), parameters);
        }
        out.u.extRefSeq(seq);
      } else if (attributeType == ods::DS_BYTESTR) {
        return false;
      } else {
        ods::S_STRING seq(static_cast<CORBA::ULong>(n));
        seq.length(CORBA::ULong(n));
        for (int32_t i = 0; i < n; ++i) seq[CORBA::ULong(i)] = ServerText(in.GetString(i), parameters)._retn();
        out.u.stringSeq(seq);
      }
      break;
    default: return false;
  }
  out.flag = 15;
  return true;
}

bool ContainerToTsValue(const ToValueContainerDa &in, DataCache::IEnumerationDa *enumeration,
                        const ods::ApplAttr *attribute, ods::TS_Value &out, ILog &log,
                        const PluginParameters &parameters) {
  // source switches to the item numbers when names are converted; those numbers live only during
  // this call.
  const ToValueContainerDa *source = &in;
  ToValueContainerDa numbers;
  bool enumerated = false;
  if (enumeration && in.Type() == DataCache::eStringDa) {
    std::vector<int32_t> values;
    values.reserve(size_t(in.Count()));
    // Each text is turned into the number of its item by the enumeration.
    for (int32_t i = 0; i < in.Count(); ++i) values.push_back(enumeration->GetItemValue(in.GetString(i)));
    CopyTyped(numbers, int32_t(values.size()), values.data());
    source = &numbers;
    // With enumOnNonEnumAttribute set, the numbers are written as a plain long value; otherwise
    // they are written as an enumeration.
    enumerated = !parameters.enumOnNonEnumAttribute;
  }
  // One value, or an external-reference attribute whose three texts form a single value, takes the
  // single path; everything else becomes a sequence.
  const bool single = source->Count() == 1 || (attribute && attribute->dType == ods::DT_EXTERNALREFERENCE);
  const bool done = single ? AssignSingleValue(*source, attribute, enumerated, out, parameters)
                           : AssignValueSequence(*source, attribute, enumerated, out, parameters);
  if (!done) {
    log.Error(kValuesSource, __LINE__) << u"Unable to fill values to org::asam::ods::TS_Value container!";
    return false;
  }
  // Numbers of item names die with this call: a borrowed long sequence becomes a copy.
  if (source == &numbers && out.u._d() == ods::DS_LONG) {
    ods::S_LONG copy(out.u.longSeq().length(), out.u.longSeq().length(), out.u.longSeq().get_buffer(), false);
    out.u.longSeq(copy);
  }
  return true;
}

}  // namespace Zelt5
