// plugins/Zelt5/plugin/values/Zelt5ValueColumns.cpp - value columns into host buffers.
#include "plugins/Zelt5/plugin/values/Zelt5ValueColumns.h"

#include <cstring>
#include <limits>
#include <set>

#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"
#include "qor/log/Log.h"

namespace Zelt5 {
namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;
using qor::kelp::StringBase;
using qor::util::file::log::ILog;
using qor::util::file::log::ILogOut;

// Names the source of every log line in this file.
constexpr const char *kSource = "Zelt5Util";

// The type's name is traced only when the log produced a line. A null tail adds nothing after it.
void DataTypeLine(ILogOut out, const char16_t *text, int32_t type, const char16_t *tail) {
  out << text;
  if (out.Line()) TraceDataType(*out.Line(), type);
  if (tail) out << tail;
}

// A null text is taken as empty before the UTF-8 conversion.
StringBase Text(const char *utf8) { return FromUtf8(utf8 ? utf8 : ""); }
// Joins the high and low halves of an ODS long long into one signed value.
int64_t LongLong(const ods::T_LONGLONG &v) { return int64_t(LongLongValue(v)); }
// A null date text is parsed as the empty text.
Timestamp Date(const char *text) { return Timestamp(text ? text : ""); }

// Assigns n values to a buffer; no memory is thrown, never an empty success.
template <class T>
void Put(ToValueContainerDa &out, int32_t n, const T *values) {
  // The values go into a separate container first. A short count is treated as a failed allocation
  // and thrown, so out keeps its old contents. With n = 0, out ends up empty.
  ToValueContainerDa filled;
  filled.Assign(n, values);
  if (n > 0 && filled.Count() != n) throw DataCache::eMemoryAllocError;
  out.Swap(filled);
}

template <class T>
void PutOne(ToValueContainerDa &out, const T &value) {
  Put(out, 1, &value);
}

// Values of a sequence through a temporary list of the host type.
template <class T, class Seq, class Convert>
void PutAll(ToValueContainerDa &out, const Seq &seq, Convert convert) {
  // Converts each element of the sequence into a host-typed list, then copies the list in with a
  // single Put.
  std::vector<T> list;
  list.reserve(seq.length());
  for (CORBA::ULong i = 0; i < seq.length(); ++i) list.push_back(convert(seq[i]));
  Put(out, int32_t(list.size()), list.data());
}

bool IsSingleColumn(int32_t type) {
  // Takes every kind whose enumerator lies between DT_STRING and DT_LONGLONG in the IDL numbering,
  // plus the listed ones.
  return (type >= ods::DT_STRING && type <= ods::DT_LONGLONG) || type == ods::DT_DATE || type == ods::DT_BYTESTR ||
         type == ods::DT_BLOB || type == ods::DT_EXTERNALREFERENCE || type == ods::DT_ENUM;
}

bool IsSequenceColumn(int32_t type) {
  // DS_BLOB is not listed, so a blob-sequence column counts 0 values and logs a warning.
  return (type >= ods::DS_STRING && type <= ods::DS_LONGLONG) || type == ods::DS_DATE || type == ods::DS_BYTESTR ||
         type == ods::DS_EXTERNALREFERENCE || type == ods::DS_ENUM;
}

// Booleans are stored as 16-bit integers and enumerations as 32-bit integers. Every kind not
// listed is stored as strings.
DataCache::cValTypDa ColumnType(int32_t type) {
  switch (type) {
    case ods::DT_SHORT: case ods::DT_BOOLEAN: return DataCache::eI16Da;
    case ods::DT_FLOAT: return DataCache::eF32Da;
    case ods::DT_BYTE: return DataCache::eU8Da;
    case ods::DT_LONG: case ods::DT_ENUM: return DataCache::eI32Da;
    case ods::DT_DOUBLE: return DataCache::eF64Da;
    case ods::DT_LONGLONG: return DataCache::eI64Da;
    case ods::DT_DATE: return DataCache::eTimeDa;
    default: return DataCache::eStringDa;  // strings, byte strings, blobs, external references
  }
}

// Counts the entries of the member the discriminator selects: one per instance, with an inner
// sequence counting as one entry. Unknown kinds give 0.
uint32_t ColumnLength(const ods::TS_UnionSeq &u) {
  switch (u._d()) {
    case ods::DT_STRING: return u.stringVal().length();
    case ods::DT_SHORT: return u.shortVal().length();
    case ods::DT_FLOAT: return u.floatVal().length();
    case ods::DT_BOOLEAN: return u.booleanVal().length();
    case ods::DT_BYTE: return u.byteVal().length();
    case ods::DT_LONG: return u.longVal().length();
    case ods::DT_DOUBLE: return u.doubleVal().length();
    case ods::DT_LONGLONG: return u.longlongVal().length();
    case ods::DT_DATE: return u.dateVal().length();
    case ods::DT_BYTESTR: return u.bytestrVal().length();
    case ods::DT_BLOB: return u.blobVal().length();
    case ods::DS_STRING: return u.stringSeq().length();
    case ods::DS_SHORT: return u.shortSeq().length();
    case ods::DS_FLOAT: return u.floatSeq().length();
    case ods::DS_BOOLEAN: return u.booleanSeq().length();
    case ods::DS_BYTE: return u.byteSeq().length();
    case ods::DS_LONG: return u.longSeq().length();
    case ods::DS_DOUBLE: return u.doubleSeq().length();
    case ods::DS_LONGLONG: return u.longlongSeq().length();
    case ods::DS_DATE: return u.dateSeq().length();
    case ods::DS_BYTESTR: return u.bytestrSeq().length();
    case ods::DT_EXTERNALREFERENCE: return u.extRefVal().length();
    case ods::DS_EXTERNALREFERENCE: return u.extRefSeq().length();
    case ods::DT_ENUM: return u.enumVal().length();
    case ods::DS_ENUM: return u.enumSeq().length();
    default: return 0;
  }
}

// Unknown kinds are logged and count as 0, so callers see them as an empty column.
int32_t CountColumn(const ods::TS_UnionSeq &u, ILog &log) {
  const int32_t type = int32_t(u._d());
  if (!IsSingleColumn(type) && !IsSequenceColumn(type)) {
    DataTypeLine(log.Warning(kSource, __LINE__), u"CountValues: Unknown how to count values of datatype ", type, u".");
    return 0;
  }
  return int32_t(ColumnLength(u));
}

// A made text into an empty slot of a filled buffer: handed over, not copied again.
void Place(StringBase *slot, StringBase made) { slot->Swap(made); }

// Entry i of a single-value column into position `at` of a filled buffer.
void WriteEntry(const ods::TS_UnionSeq &u, CORBA::ULong i, void *buffer, int32_t at) {
  // The buffer must already hold constructed elements of ColumnType(kind). An external reference
  // fills the slots at, at + 1 and at + 2, so callers space entries three apart. Sequence kinds
  // write nothing here.
  switch (u._d()) {
    case ods::DT_STRING: Place(static_cast<StringBase *>(buffer) + at, Text(u.stringVal()[i])); break;
    case ods::DT_SHORT: static_cast<int16_t *>(buffer)[at] = u.shortVal()[i]; break;
    // Booleans become 1 or 0 in a 16-bit slot.
    case ods::DT_BOOLEAN: static_cast<int16_t *>(buffer)[at] = BooleanOctet(u.booleanVal()[i]) ? 1 : 0; break;
    case ods::DT_FLOAT: static_cast<float *>(buffer)[at] = u.floatVal()[i]; break;
    case ods::DT_BYTE: static_cast<uint8_t *>(buffer)[at] = u.byteVal()[i]; break;
    case ods::DT_LONG: static_cast<int32_t *>(buffer)[at] = u.longVal()[i]; break;
    case ods::DT_ENUM: static_cast<int32_t *>(buffer)[at] = u.enumVal()[i]; break;
    case ods::DT_DOUBLE: static_cast<double *>(buffer)[at] = u.doubleVal()[i]; break;
    case ods::DT_LONGLONG: static_cast<int64_t *>(buffer)[at] = LongLong(u.longlongVal()[i]); break;
    case ods::DT_DATE: static_cast<Timestamp *>(buffer)[at] = Date(u.dateVal()[i]); break;
    case ods::DT_BYTESTR: static_cast<StringBase *>(buffer)[at] = ByteStrToText(u.bytestrVal()[i]); break;
    case ods::DT_BLOB: static_cast<StringBase *>(buffer)[at] = BlobToText(u.blobVal()[i]); break;
    case ods::DT_EXTERNALREFERENCE: {
      const ods::T_ExternalReference &r = u.extRefVal()[i];
      auto *strings = static_cast<StringBase *>(buffer);
      strings[at] = Text(r.description);
      strings[at + 1] = Text(r.mimeType);
      strings[at + 2] = Text(r.location);
      break;
    }
    default: break;
  }
}

// The whole single-value column into out, reserved once.
void FillColumn(const ods::TS_UnionSeq &u, int32_t n, ToValueContainerDa &out) {
  // External references take three strings each, so 4 references need 12 slots.
  const int32_t type = int32_t(u._d());
  const int32_t per = type == ods::DT_EXTERNALREFERENCE ? 3 : 1;
  ToValueContainerDa filled;
  // A null return from BeginFill is thrown as eMemoryAllocError. Writes then go through the Data()
  // pointer taken after EndFill has fixed the count.
  void *buffer = filled.BeginFill(ColumnType(type), n * per);
  if (!buffer) throw DataCache::eMemoryAllocError;
  filled.EndFill(n * per);
  buffer = filled.Data();
  for (int32_t i = 0; i < n; ++i) WriteEntry(u, CORBA::ULong(i), buffer, i * per);
  // Out is replaced only after every entry is written, so a throw leaves it unchanged.
  out.Swap(filled);
}

}  // namespace

int32_t CountValues(const ods::TS_ValueSeq &column, ILog &log) { return CountColumn(column.u, log); }

// Returns the same count as the plain overload and also fills one validity bit per entry.
int32_t CountValues(const ods::TS_ValueSeq &column, std::vector<bool> &valid, ILog &log) {
  const int32_t n = CountValues(column, log);
  if (n <= 0) {
    valid.clear();
    return n;
  }
  // Every entry starts valid: bits of an earlier column never carry over.
  valid.assign(size_t(n), true);
  // Only entries that have a flag are checked, and a flag counts as valid only when it is exactly
  // 15. For example, n = 4 with flags {15, 0} gives {true, false, true, true}.
  const uint32_t m = column.flag.length() < uint32_t(n) ? column.flag.length() : uint32_t(n);
  for (uint32_t i = 0; i < m; ++i) valid[i] = column.flag[i] == 15;
  return n;
}

// Fills flags from the column's flags and returns the entry count.
int32_t CountValues(const ods::TS_ValueSeq &column, ToValueContainerDa &flags, ILog &log) {
  const int32_t n = CountValues(column, log);
  if (n <= 0) {
    flags.Clear();
    return n;
  }
  const int32_t m = int32_t(column.flag.length()) < n ? int32_t(column.flag.length()) : n;
  // No flags at all leaves `flags` empty, the same form as when all entries are valid.
  if (m == 0) {
    flags.Clear();
    return n;
  }
  ToValueContainerDa raw;
  auto *shorts = static_cast<int16_t *>(raw.BeginFill(DataCache::eI16Da, m));
  // When the buffer cannot be made, `flags` is left untouched and the count is still returned.
  if (!shorts) {
    log.Warning(kSource, __LINE__) << u"Unable to generate buffer for flags. So we ignore them!";
    return n;
  }
  // If every copied flag is 15, EndFill(0) leaves the container empty, so an empty `flags` means
  // all entries are valid. Flags {15, 0} instead keep both shorts.
  bool allValid = true;
  for (int32_t i = 0; i < m; ++i) {
    shorts[i] = column.flag[CORBA::ULong(i)];
    allValid = allValid && shorts[i] == 15;
  }
  raw.EndFill(allValid ? 0 : m);
  flags.Swap(raw);
  return n;
}

// Makes one host container per instance and sets `valid` from the column's flags.
bool TsValueSeqToRowContainers(const ods::TS_ValueSeq &column, std::vector<ToValueContainerDa> &out,
                               std::vector<bool> &valid, ILog &log) {
  const int32_t n = CountValues(column, valid, log);
  // An empty column succeeds without resizing or touching `out`.
  if (n == 0) return true;
  if (n < 0) {
    log.Warning(kSource, __LINE__) << u"FillContainer: Illegal range access to vector variable!";
    return false;
  }
  out.resize(size_t(n));
  const ods::TS_UnionSeq &u = column.u;
  const int32_t type = int32_t(u._d());
  for (int32_t k = 0; k < n; ++k) {
    const CORBA::ULong i = CORBA::ULong(k);
    ToValueContainerDa &entry = out[size_t(k)];
    // Each single-value entry gets its own container of one element, or three strings for an
    // external reference, written at position 0.
    if (IsSingleColumn(type)) {
      const int32_t per = type == ods::DT_EXTERNALREFERENCE ? 3 : 1;
      ToValueContainerDa one;
      void *buffer = one.BeginFill(ColumnType(type), per);
      if (!buffer) throw DataCache::eMemoryAllocError;
      one.EndFill(per);
      WriteEntry(u, i, one.Data(), 0);
      entry.Swap(one);
      continue;
    }
    // Each sequence entry's inner sequence becomes that row's container. External references are
    // flattened into three strings each.
    switch (type) {
      case ods::DS_STRING: PutAll<StringBase>(entry, u.stringSeq()[i], [](const char *s) { return Text(s); }); break;
      case ods::DS_SHORT: PutAll<int16_t>(entry, u.shortSeq()[i], [](CORBA::Short v) { return int16_t(v); }); break;
      case ods::DS_FLOAT: PutAll<float>(entry, u.floatSeq()[i], [](CORBA::Float v) { return float(v); }); break;
      case ods::DS_BOOLEAN:
        PutAll<int16_t>(entry, u.booleanSeq()[i],
                        [](const CORBA::Boolean &v) { return int16_t(BooleanOctet(v) ? 1 : 0); });
        break;
      case ods::DS_BYTE: PutAll<uint8_t>(entry, u.byteSeq()[i], [](CORBA::Octet v) { return uint8_t(v); }); break;
      case ods::DS_LONG: PutAll<int32_t>(entry, u.longSeq()[i], [](CORBA::Long v) { return int32_t(v); }); break;
      case ods::DS_ENUM: PutAll<int32_t>(entry, u.enumSeq()[i], [](CORBA::Long v) { return int32_t(v); }); break;
      case ods::DS_DOUBLE: PutAll<double>(entry, u.doubleSeq()[i], [](CORBA::Double v) { return double(v); }); break;
      case ods::DS_LONGLONG: PutAll<int64_t>(entry, u.longlongSeq()[i], LongLong); break;
      case ods::DS_DATE: PutAll<Timestamp>(entry, u.dateSeq()[i], [](const char *s) { return Date(s); }); break;
      case ods::DS_BYTESTR:
        PutAll<StringBase>(entry, u.bytestrSeq()[i], [](const ods::T_BYTESTR &b) { return ByteStrToText(b); });
        break;
      case ods::DS_EXTERNALREFERENCE: {
        const ods::S_ExternalReference &refs = u.extRefSeq()[i];
        std::vector<StringBase> list;
        for (CORBA::ULong r = 0; r < refs.length(); ++r) {
          list.push_back(Text(refs[r].description));
          list.push_back(Text(refs[r].mimeType));
          list.push_back(Text(refs[r].location));
        }
        Put(entry, int32_t(list.size()), list.data());
        break;
      }
      // A kind without a case leaves that row's container as it was after the resize.
      default: break;
    }
  }
  return true;
}

// Writes the whole column into one host buffer and its flags into `flags`. Flags are set even when
// a sequence kind is then rejected with false.
bool TsValueSeqToContainer(const ods::TS_ValueSeq &column, ToValueContainerDa &out, ToValueContainerDa &flags,
                           ILog &log) {
  const int32_t n = CountValues(column, flags, log);
  if (n == 0) return true;
  if (n < 0) {
    log.Warning(kSource, __LINE__) << u"FillContainer: Illegal range access to vector variable!";
    return false;
  }
  const int32_t type = int32_t(column.u._d());
  if (!IsSingleColumn(type)) {
    DataTypeLine(log.Warning(kSource, __LINE__), u"FillToContainer: Unknown how to handle datatype ", type, nullptr);
    return false;
  }
  FillColumn(column.u, n, out);
  return true;
}

// Works on the bare union without flags. An empty single-value column succeeds and leaves `out`
// unchanged.
bool TsUnionSeqToContainer(const ods::TS_UnionSeq &column, ToValueContainerDa &out, ILog &log) {
  const int32_t type = int32_t(column._d());
  if (IsSingleColumn(type)) {
    const int32_t n = int32_t(ColumnLength(column));
    if (n == 0) return true;
    FillColumn(column, n, out);
    return true;
  }
  if (IsSequenceColumn(type)) {
    // Known sequence kinds are logged as errors; wholly unknown kinds only as warnings.
    DataTypeLine(log.Error(kSource, __LINE__), u"FillToContainer: Unknown how to handle datatype ", type,
                 u" because it's an unexpected sequence type!");
    return false;
  }
  DataTypeLine(log.Warning(kSource, __LINE__), u"FillToContainer: Unknown how to handle datatype ", type, nullptr);
  return false;
}

// True only for the ten scalar kinds Read stores. Byte strings, blobs, external references and
// every sequence kind are not kept.
bool ValueColumn::Keeps(const ods::TS_UnionSeq &column) {
  switch (column._d()) {
    case ods::DT_STRING: case ods::DT_SHORT: case ods::DT_BOOLEAN: case ods::DT_FLOAT: case ods::DT_BYTE:
    case ods::DT_LONG: case ods::DT_ENUM: case ods::DT_DOUBLE: case ods::DT_LONGLONG: case ods::DT_DATE:
      return true;
    default:
      return false;
  }
}

// Decodes a whole column at once: numbers packed as raw bytes in numbers_, dates in times_, and
// strings as UTF-16 units in units_ with offsets in starts_, so row r spans starts_[r] to
// starts_[r + 1].
void ValueColumn::Read(const ods::TS_ValueSeq &column, ILog &log) {
  const ods::TS_UnionSeq &u = column.u;
  const int32_t n = CountValues(column, valid_, log);
  // A failed or empty count gives zero rows.
  rows_ = n > 0 ? size_t(n) : 0;
  type_ = ColumnType(int32_t(u._d()));
  // All storage is cleared so nothing from an earlier column survives into this one.
  numbers_.clear();
  times_.clear();
  units_.clear();
  starts_.clear();
  const CORBA::ULong count = CORBA::ULong(rows_);
  // Each kind in a loop of its own over its member sequence, the form the
  // per-row conversions take (WriteEntry) kept value for value.
  auto numbers = [&](auto converted) {
    using T = decltype(converted(CORBA::ULong(0)));
    // The element type comes from the converter's return type, and its size must match
    // ValueSize(type_), because Put and Integer step through numbers_ by that size. For example,
    // three DT_SHORT rows take 6 bytes.
    numbers_.resize(rows_ * sizeof(T));
    auto *out = reinterpret_cast<T *>(numbers_.data());
    for (CORBA::ULong i = 0; i < count; ++i) out[i] = converted(i);
  };
  switch (u._d()) {
    case ods::DT_STRING: {
      starts_.reserve(rows_ + 1);
      // The leading 0 lets every row, including the first, be read as an end offset minus a start
      // offset. Rows "ab", "" and "c" give starts {0, 2, 2, 3} when each character converts to one
      // unit.
      starts_.push_back(0);
      for (CORBA::ULong i = 0; i < count; ++i) {
        const char *text = u.stringVal()[i];
        AppendFromUtf8(units_, text ? text : "");
        starts_.push_back(uint32_t(units_.size()));
      }
      break;
    }
    case ods::DT_SHORT: numbers([&](CORBA::ULong i) { return int16_t(u.shortVal()[i]); }); break;
    case ods::DT_BOOLEAN: numbers([&](CORBA::ULong i) { return int16_t(BooleanOctet(u.booleanVal()[i]) ? 1 : 0); }); break;
    case ods::DT_FLOAT: numbers([&](CORBA::ULong i) { return float(u.floatVal()[i]); }); break;
    case ods::DT_BYTE: numbers([&](CORBA::ULong i) { return uint8_t(u.byteVal()[i]); }); break;
    case ods::DT_LONG: numbers([&](CORBA::ULong i) { return int32_t(u.longVal()[i]); }); break;
    case ods::DT_ENUM: numbers([&](CORBA::ULong i) { return int32_t(u.enumVal()[i]); }); break;
    case ods::DT_DOUBLE: numbers([&](CORBA::ULong i) { return double(u.doubleVal()[i]); }); break;
    case ods::DT_LONGLONG: numbers([&](CORBA::ULong i) { return LongLong(u.longlongVal()[i]); }); break;
    case ods::DT_DATE:
      times_.reserve(rows_);
      for (CORBA::ULong i = 0; i < count; ++i) times_.push_back(Date(u.dateVal()[i]));
      break;
    default:
      // type_ still comes from ColumnType, here the string type, but with no rows nothing can be
      // read.
      rows_ = 0;  // a kind it does not keep (Keeps says which): no rows
      valid_.clear();
      break;
  }
}

// Writes one row into an already constructed element of type_. The row must be below the row
// count, because no bounds are checked here.
void ValueColumn::Put(size_t row, void *buffer) const {
  if (type_ == DataCache::eStringDa) {
    static_cast<StringBase *>(buffer)->Assign(Units(row), starts_[row + 1] - starts_[row]);
  } else if (type_ == DataCache::eTimeDa) {
    *static_cast<Timestamp *>(buffer) = times_[row];
  } else {
    const size_t size = size_t(DataCache::ValueSize(type_));
    std::memcpy(buffer, numbers_.data() + row * size, size);
  }
}

// Returns false when the one-element buffer cannot be made; `out` is replaced only on success.
bool ValueColumn::Fill(size_t row, ToValueContainerDa &out) const {
  ToValueContainerDa one;
  void *buffer = one.BeginFill(type_, 1);
  if (!buffer) return false;
  one.EndFill(1);
  if (type_ == DataCache::eStringDa) {
    // Made and handed over as the per-row reading does, not assigned.
    Place(static_cast<StringBase *>(buffer), StringBase(Units(row), starts_[row + 1] - starts_[row]));
  } else {
    Put(row, buffer);
  }
  out.Swap(one);
  return true;
}

// Widens integer kinds to int64 with their sign kept, except eU8Da, which is read unsigned. Float,
// double, string and time columns give 0.
int64_t ValueColumn::Integer(size_t row) const {
  const unsigned char *p = numbers_.data() + row * size_t(DataCache::ValueSize(type_));
  switch (type_) {
    case DataCache::eU8Da: return *p;
    case DataCache::eI16Da: { int16_t v; std::memcpy(&v, p, sizeof v); return v; }
    case DataCache::eI32Da: { int32_t v; std::memcpy(&v, p, sizeof v); return v; }
    case DataCache::eI64Da: { int64_t v; std::memcpy(&v, p, sizeof v); return v; }
    default: return 0;
  }
}

// Only containers holding exactly one value are changed. With the invalid flag in use the value is
// emptied. Otherwise floats become NaN, enumeration strings are cleared and other strings become
// "NOVALUE"; integer and time values stay as they are.
void MarkInvalidValue(ToValueContainerDa &value, bool useInvalidFlag, bool enumeration) {
  if (value.Count() != 1) return;
  if (useInvalidFlag) {
    value.Truncate(0);
    return;
  }
  switch (value.Type()) {
    case DataCache::eF32Da:
      value = std::numeric_limits<float>::quiet_NaN();
      break;
    case DataCache::eF64Da:
      value = std::numeric_limits<double>::quiet_NaN();
      break;
    case DataCache::eStringDa:
      if (enumeration) {
        value.Clear();
      } else {
        value = u"NOVALUE";
      }
      break;
    default:
      break;
  }
}

// Only long or long-long columns are counted. Entries beyond the flag sequence count as valid.
int32_t CountInstanceIds(const ods::TS_ValueSeq &column, bool distinct, ILog &log) {
  const int32_t type = int32_t(column.u._d());
  if (type != ods::DT_LONG && type != ods::DT_LONGLONG) {
    DataTypeLine(log.Warning(kSource, __LINE__), u"CountValues: Unknown how to count instance ids of datatype ", type,
                 u"! Why did the server return them this way?");
    return 0;
  }
  const uint32_t length = ColumnLength(column.u);
  const uint32_t flagged = column.flag.length() < length ? column.flag.length() : length;
  const auto valid = [&](uint32_t i) { return i >= flagged || column.flag[i] == 15; };
  // For example, ids {7, 7, 9, 5} with flags {15, 15, 0} give 3 here, and 2 when distinct, since
  // only 7 and 5 remain valid.
  if (!distinct) {
    int32_t count = int32_t(length);
    for (uint32_t i = 0; i < flagged; ++i) count -= valid(i) ? 0 : 1;
    return count;
  }
  std::set<int64_t> ids;
  for (uint32_t i = 0; i < length; ++i) {
    if (!valid(i)) continue;
    ids.insert(type == ods::DT_LONG ? int64_t(column.u.longVal()[i]) : LongLong(column.u.longlongVal()[i]));
  }
  return int32_t(ids.size());
}

}  // namespace Zelt5
