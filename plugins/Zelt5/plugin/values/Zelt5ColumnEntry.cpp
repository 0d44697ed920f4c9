/*
 * Turns one host value buffer into the single entry of an ODS column (TS_ValueSeq) and sets that
 * entry's flag. AssignContainer chooses the union member from the buffer's value type, then from
 * the attribute's ODS data type, its single-value setting and its enumeration, and builds the
 * member with helper templates that create length-one CORBA sequences. Complex numbers take value
 * pairs and external references take string triples from the buffer. The two
 * SetSingleEntryToColumn overloads take those settings either from a host attribute or passed in
 * directly.
 */
#include "plugins/Zelt5/plugin/values/Zelt5ColumnEntry.h"

#include <limits>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"
#include "qor/log/Log.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

// The refusals name the conversion library as their source.
constexpr const char *kColumnEntrySource = "Zelt5Util";
// Stored as the value of a single date entry whose buffer is empty; the entry's flag is then 0.
constexpr const char *kEmptyDate = "19040101000000";

using DataCache::ToValueContainerDa;

// Throws the status by value with the conversion library as source, so a branch that refuses needs
// no value after the call.
[[noreturn]] void Refuse(int line, DataCache::cErrCodeDa code, const char16_t *text) {
  DataCache::ToIntMsgDa status;
  status.Set(kColumnEntrySource, line, code) << text;
  throw status;
}

template <class Seq>
Seq Sized(CORBA::ULong n) {
  // The constructor argument only reserves space. length(n) makes the n elements exist, so writing
  // seq[0] afterwards is in range.
  Seq seq(n);
  seq.length(n);
  return seq;
}

// One entry of a column whose member is a sequence of single values.
template <class Seq, class Value>
Seq One(const Value &value) {
  Seq seq = Sized<Seq>(1);
  seq[0] = value;
  return seq;
}

// One entry of a column whose member is a sequence of sequences.
template <class Outer, class Inner>
Outer OneSequence(const Inner &inner) {
  Outer outer = Sized<Outer>(1);
  outer[0] = inner;
  return outer;
}

// get(i) is called for i = 0..n-1 in order. With n = 0 the result is an empty inner sequence.
template <class Inner, class Get>
Inner Items(int n, Get get) {
  Inner inner = Sized<Inner>(CORBA::ULong(n));
  for (int i = 0; i < n; ++i) inner[CORBA::ULong(i)] = get(i);
  return inner;
}

ods::T_LONGLONG ColumnEntryLongLong(int64_t value) {
  ods::T_LONGLONG v;
  // Splits the 64 bits into two 32-bit halves. For example, 0x100000002 gives high 1 and low 2,
  // and -1 gives both halves all-ones.
  v.high = CORBA::Long(uint32_t(uint64_t(value) >> 32));
  v.low = CORBA::Long(uint32_t(uint64_t(value)));
  return v;
}

// Reads three consecutive strings starting at `first` as description, MIME type and location.
// Callers keep first + 2 below the buffer's count.
ods::T_ExternalReference Reference(const ToValueContainerDa &values, int first, const PluginParameters &parameters) {
  ods::T_ExternalReference r;
  r.description = ToServerString(values.GetString(first), parameters.serverSupportsUnicode).c_str();
  r.mimeType = ToServerString(values.GetString(first + 1), parameters.serverSupportsUnicode).c_str();
  r.location = ToServerString(values.GetString(first + 2), parameters.serverSupportsUnicode).c_str();
  return r;
}

}  // namespace

std::string FormatOdsDate(const ods::ApplAttr *description, const Timestamp &time) {
  const int length = DateLength(description);
  // One spare byte for the terminator ToOdsString writes, then cut to the attribute's date length,
  // which must not exceed kOdsDateLength.
  std::string text(size_t(Timestamp::kOdsDateLength) + 1, '\0');
  time.ToOdsString(length, text.data());
  text.resize(size_t(length));
  return text;
}

void AssignContainer(qor::util::file::log::ILog &log, const PluginParameters &parameters, const bool &single,
                     DataCache::IEnumerationDa *enumeration, const ods::ApplAttr *description,
                     const ToValueContainerDa &values, ods::TS_ValueSeq &out) {
  const int n = values.Count();
  // A null description becomes DT_UNKNOWN, which matches none of the boolean, complex,
  // external-reference or byte-string branches, so the plain member for the buffer type is used.
  const int32_t dataType = description ? int32_t(description->dType) : int32_t(ods::DT_UNKNOWN);
  const float floatNan = std::numeric_limits<float>::quiet_NaN();
  const double doubleNan = std::numeric_limits<double>::quiet_NaN();
  // Decides the flag at the end. The complex and reference branches narrow it to needing two or
  // three values.
  bool present = n >= 1;
  switch (values.Type()) {
    case DataCache::eU8Da:
      // Byte buffers ignore the data type: a non-single attribute gets all n bytes, a single one
      // gets the first byte or 0.
      if (!single) {
        out.u.byteSeq(OneSequence<ods::SS_BYTE>(Items<ods::S_BYTE>(n, [&](int i) { return values.GetByte(i); })));
      } else {
        out.u.byteVal(One<ods::S_BYTE>(CORBA::Octet(present ? values.GetByte(0) : 0)));
      }
      break;
    case DataCache::eI16Da:
      // The boolean checks come before the single check, so DT_BOOLEAN always writes one boolean
      // from the first short, whatever `single` says.
      if (dataType == ods::DT_BOOLEAN) {
        out.u.booleanVal(One<ods::S_BOOLEAN>(CORBA::Boolean(present && values.GetShort(0) != 0)));
      } else if (dataType == ods::DS_BOOLEAN) {
        out.u.booleanSeq(OneSequence<ods::SS_BOOLEAN>(
            Items<ods::S_BOOLEAN>(n, [&](int i) { return CORBA::Boolean(values.GetShort(i) != 0); })));
      } else if (!single) {
        out.u.shortSeq(OneSequence<ods::SS_SHORT>(Items<ods::S_SHORT>(n, [&](int i) { return values.GetShort(i); })));
      } else {
        out.u.shortVal(One<ods::S_SHORT>(CORBA::Short(present ? values.GetShort(0) : 0)));
      }
      break;
    case DataCache::eI32Da:
      if (!single) {
        out.u.longSeq(OneSequence<ods::SS_LONG>(Items<ods::S_LONG>(n, [&](int i) { return values.GetLong(i); })));
      } else {
        out.u.longVal(One<ods::S_LONG>(CORBA::Long(present ? values.GetLong(0) : 0)));
      }
      break;
    case DataCache::eI64Da:
      if (!single) {
        out.u.longlongSeq(OneSequence<ods::SS_LONGLONG>(
            Items<ods::S_LONGLONG>(n, [&](int i) { return ColumnEntryLongLong(values.GetLongLong(i)); })));
      } else {
        out.u.longlongVal(One<ods::S_LONGLONG>(ColumnEntryLongLong(present ? values.GetLongLong(0) : 0)));
      }
      break;
    case DataCache::eF32Da:
      // Complex values are used only for non-single attributes. With n = 3 the complex is made
      // from floats 0 and 1, and float 2 is ignored. With n < 2 it becomes a NaN pair and the flag
      // becomes 0.
      if (!single && dataType == ods::DT_COMPLEX) {
        present = n >= 2;
        out.u.complexVal(One<ods::S_COMPLEX>(present ? ods::T_COMPLEX{values.GetFloat(0), values.GetFloat(1)}
                                                     : ods::T_COMPLEX{floatNan, floatNan}));
      } else if (!single && dataType == ods::DS_COMPLEX) {
        present = n >= 2;
        // Pairs floats into n / 2 complexes. With n = 5 the fifth float is dropped. With n = 1 the
        // sequence is empty and the flag 0.
        out.u.complexSeq(OneSequence<ods::SS_COMPLEX>(Items<ods::S_COMPLEX>(
            n / 2, [&](int i) { return ods::T_COMPLEX{values.GetFloat(2 * i), values.GetFloat(2 * i + 1)}; })));
      } else if (!single) {
        out.u.floatSeq(OneSequence<ods::SS_FLOAT>(Items<ods::S_FLOAT>(n, [&](int i) { return values.GetFloat(i); })));
      } else {
        // An empty single float becomes a quiet NaN, not 0.
        out.u.floatVal(One<ods::S_FLOAT>(present ? values.GetFloat(0) : floatNan));
      }
      break;
    case DataCache::eF64Da:
      if (!single && dataType == ods::DT_DCOMPLEX) {
        present = n >= 2;
        out.u.dcomplexVal(One<ods::S_DCOMPLEX>(present ? ods::T_DCOMPLEX{values.GetDouble(0), values.GetDouble(1)}
                                                       : ods::T_DCOMPLEX{doubleNan, doubleNan}));
      } else if (!single && dataType == ods::DS_DCOMPLEX) {
        present = n >= 2;
        out.u.dcomplexSeq(OneSequence<ods::SS_DCOMPLEX>(Items<ods::S_DCOMPLEX>(
            n / 2, [&](int i) { return ods::T_DCOMPLEX{values.GetDouble(2 * i), values.GetDouble(2 * i + 1)}; })));
      } else if (!single) {
        out.u.doubleSeq(
            OneSequence<ods::SS_DOUBLE>(Items<ods::S_DOUBLE>(n, [&](int i) { return values.GetDouble(i); })));
      } else {
        out.u.doubleVal(One<ods::S_DOUBLE>(present ? values.GetDouble(0) : doubleNan));
      }
      break;
    case DataCache::eTimeDa:
      if (!single) {
        // Each time is formatted to the attribute's date length, and the string_dup copy is handed
        // to the sequence element.
        out.u.dateSeq(OneSequence<ods::SS_DATE>(Items<ods::S_DATE>(n, [&](int i) {
          return CORBA::string_dup(FormatOdsDate(description, values.GetTime(i)).c_str());
        })));
      } else {
        out.u.dateVal(One<ods::S_DATE>(
            CORBA::string_dup(present ? FormatOdsDate(description, values.GetTime(0)).c_str() : kEmptyDate)));
      }
      break;
    case DataCache::eStringDa: {
      // Converts to the server's encoding according to serverSupportsUnicode and returns a
      // string_dup copy for a CORBA string element.
      auto text = [&](int i) {
        return CORBA::string_dup(ToServerString(values.GetString(i), parameters.serverSupportsUnicode).c_str());
      };
      // Byte-string sequences are refused before any other string rule is tried.
      if (!single && dataType == ods::DS_BYTESTR) {
        Refuse(__LINE__, DataCache::eNotImplementedDa, u"Writing DS_BYTESTR not implemented");
      } else if (!single && dataType == ods::DT_EXTERNALREFERENCE) {
        // Uses the first three strings. With fewer than three, the entry is a reference of three
        // empty strings and the flag is 0.
        present = n >= 3;
        ods::T_ExternalReference empty;
        empty.description = empty.mimeType = empty.location = "";
        out.u.extRefVal(One<ods::S_ExternalReference>(present ? Reference(values, 0, parameters) : empty));
      } else if (!single && dataType == ods::DS_EXTERNALREFERENCE) {
        present = n >= 3;
        // Groups the strings in threes. With n = 7 two references are written and the seventh
        // string is dropped.
        out.u.extRefSeq(OneSequence<ods::SS_ExternalReference>(Items<ods::S_ExternalReference>(
            n / 3, [&](int i) { return Reference(values, 3 * i, parameters); })));
      } else if (!single && !enumeration) {
        out.u.stringSeq(OneSequence<ods::SS_STRING>(Items<ods::S_STRING>(n, text)));
      } else if (!single) {
        // Each string is replaced by the value its enumeration gives for that item name.
        out.u.enumSeq(OneSequence<ods::SS_LONG>(
            Items<ods::S_LONG>(n, [&](int i) { return CORBA::Long(enumeration->GetItemValue(values.GetString(i))); })));
      } else if (dataType == ods::DT_BYTESTR) {
        // Reached only for single attributes, because every non-single case returned above.
        Refuse(__LINE__, DataCache::eNotImplementedDa, u"Writing DT_BYTESTR not implemented");
      } else if (dataType == ods::DT_BLOB) {
        Refuse(__LINE__, DataCache::eNotImplementedDa, u"Writing DT_BLOB not implemented");
      } else if (!enumeration) {
        out.u.stringVal(One<ods::S_STRING>(present ? text(0) : CORBA::string_dup("")));
      } else {
        // An empty single enumeration entry is written as 0.
        out.u.enumVal(One<ods::S_LONG>(CORBA::Long(present ? enumeration->GetItemValue(values.GetString(0)) : 0)));
      }
      break;
    }
    default: {
      // Buffer types without a rule throw eWrongAttributeTypeDa, with the numeric type in the
      // message.
      DataCache::ToIntMsgDa status;
      status.Set(kColumnEntrySource, __LINE__, DataCache::eWrongAttributeTypeDa)
          << u"Unknown data type " << int(values.Type()) << u" in AssignContainer";
      throw status;
    }
  }
  // Written only after the value. A refusal throws before this, so out's flag is left as it was.
  out.flag = One<ods::S_SHORT>(CORBA::Short(present ? 15 : 0));
  log.Info(kColumnEntrySource, __LINE__, 2u) << u"          SetSingleEntryToColumn: leave";
}

void SetSingleEntryToColumn(qor::util::file::log::ILog &log, const PluginParameters &parameters,
                            DataCache::IAttributeDa *attribute, const ods::ApplAttr *description,
                            const ToValueContainerDa &values, ods::TS_ValueSeq &out) {
  {
    // The block ends the log line's lifetime before the conversion runs. The attribute is traced
    // only when Info() yields a line.
    qor::util::file::log::ILogOut line = log.Info(kColumnEntrySource, __LINE__, 2u);
    if (qor::util::file::log::ILogLine *l = line.Line()) {
      TraceAttributeOrNull(*l << u"          SetSingleEntryToColumn: Set value to column for '", attribute) << u"'";
    }
  }
  // A null attribute counts as neither single nor enumerated, so the sequence members are used.
  const bool single = attribute && attribute->IsScalar() != 0;
  AssignContainer(log, parameters, single, attribute ? attribute->GetEnumeration() : nullptr, description, values, out);
}

void SetSingleEntryToColumn(qor::util::file::log::ILog &log, const PluginParameters &parameters, const bool &isScalar,
                            DataCache::IEnumerationDa *enumeration, const ods::ApplAttr *description,
                            const ToValueContainerDa &values, ods::TS_ValueSeq &out) {
  // Unlike the attribute overload, this one writes no trace of its own before converting.
  AssignContainer(log, parameters, isScalar, enumeration, description, values, out);
}

}  // namespace Zelt5
