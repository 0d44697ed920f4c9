// testing/odsserver/Writes.cpp - the element-access writes of the test server.
#include "testing/odsserver/Writes.h"

#include <map>
#include <vector>

#include "testing/odsserver/LongLong.h"
#include "testing/odsserver/Structure.h"
#include "testing/odsserver/Values.h"

namespace odsserver {
namespace {

namespace ods = org::asam::ods;

// Every error raised here uses severity ERROR, minor code 0 and the reason as its message.
ods::AoException WritesAo(ods::ErrorCode code, const std::string &reason) {
  return ods::AoException(code, ods::ERROR, 0, reason.c_str());
}

// A column's row count is the length of its flag sequence; value sequences may be shorter, and
// RowOf answers flag 0 for their missing rows.
CORBA::ULong RowCount(const ods::TS_ValueSeq &column) { return column.flag.length(); }

// This is a linear search by aid, giving nullptr when the model has no such element.
const Element *ElementOf(const ObjectView &view, int64_t aid) {
  for (const Element &e : view.model().elements) {
    if (e.aid == aid) return &e;
  }
  return nullptr;
}

// The columns of one element, checked: one aid, the same number of rows.
const Element &Checked(const ObjectView &view, const ods::AIDNameValueSeqUnitIdSequence &columns) {
  if (columns.length() == 0) throw WritesAo(ods::AO_BAD_PARAMETER, "no columns");
  const int64_t aid = Ll(columns[0].attr.aid);
  const Element *element = ElementOf(view, aid);
  if (!element) throw WritesAo(ods::AO_NOT_FOUND, "no element " + std::to_string(aid));
  // The loop starts at 1 since column 0 supplied the aid and the row count that the others are
  // compared with.
  for (CORBA::ULong c = 1; c < columns.length(); ++c) {
    if (Ll(columns[c].attr.aid) != aid) throw WritesAo(ods::AO_BAD_PARAMETER, "columns of several elements");
    if (RowCount(columns[c].values) != RowCount(columns[0].values))
      throw WritesAo(ods::AO_BAD_PARAMETER, "columns of different lengths");
  }
  return *element;
}

}  // namespace

ods::TS_Value RowOf(const ods::TS_ValueSeq &column, CORBA::ULong row) {
  ods::TS_Value v;
  // A row past the flags gets flag 0; a row past the values also clears the flag, even when a flag
  // exists for it.
  v.flag = row < column.flag.length() ? column.flag[row] : 0;
  const ods::TS_UnionSeq &u = column.u;
#define ODSSERVER_ROW(DISC, MEMBER, SEQ)                                 \
  case ods::DISC:                                                        \
    if (row < u.SEQ().length()) v.u.MEMBER(u.SEQ()[row]);               \
    else v.flag = 0;                                                     \
    break;
  switch (u._d()) {
    case ods::DT_STRING:
      // Strings and dates are cast to const char* so the new union takes its own copy and the
      // column keeps its string.
      if (row < u.stringVal().length()) v.u.stringVal(static_cast<const char *>(u.stringVal()[row]));
      else v.flag = 0;
      break;
    ODSSERVER_ROW(DT_SHORT, shortVal, shortVal)
    ODSSERVER_ROW(DT_FLOAT, floatVal, floatVal)
    ODSSERVER_ROW(DT_BYTE, byteVal, byteVal)
    ODSSERVER_ROW(DT_BOOLEAN, booleanVal, booleanVal)
    ODSSERVER_ROW(DT_LONG, longVal, longVal)
    ODSSERVER_ROW(DT_DOUBLE, doubleVal, doubleVal)
    ODSSERVER_ROW(DT_LONGLONG, longlongVal, longlongVal)
    ODSSERVER_ROW(DT_COMPLEX, complexVal, complexVal)
    ODSSERVER_ROW(DT_DCOMPLEX, dcomplexVal, dcomplexVal)
    case ods::DT_DATE:
      if (row < u.dateVal().length()) v.u.dateVal(static_cast<const char *>(u.dateVal()[row]));
      else v.flag = 0;
      break;
    ODSSERVER_ROW(DT_BYTESTR, bytestrVal, bytestrVal)
    ODSSERVER_ROW(DS_STRING, stringSeq, stringSeq)
    ODSSERVER_ROW(DS_SHORT, shortSeq, shortSeq)
    ODSSERVER_ROW(DS_FLOAT, floatSeq, floatSeq)
    ODSSERVER_ROW(DS_BYTE, byteSeq, byteSeq)
    ODSSERVER_ROW(DS_BOOLEAN, booleanSeq, booleanSeq)
    ODSSERVER_ROW(DS_LONG, longSeq, longSeq)
    ODSSERVER_ROW(DS_DOUBLE, doubleSeq, doubleSeq)
    ODSSERVER_ROW(DS_LONGLONG, longlongSeq, longlongSeq)
    ODSSERVER_ROW(DS_COMPLEX, complexSeq, complexSeq)
    ODSSERVER_ROW(DS_DCOMPLEX, dcomplexSeq, dcomplexSeq)
    ODSSERVER_ROW(DS_DATE, dateSeq, dateSeq)
    ODSSERVER_ROW(DS_BYTESTR, bytestrSeq, bytestrSeq)
    ODSSERVER_ROW(DT_EXTERNALREFERENCE, extRefVal, extRefVal)
    ODSSERVER_ROW(DS_EXTERNALREFERENCE, extRefSeq, extRefSeq)
    ODSSERVER_ROW(DT_ENUM, enumVal, enumVal)
    ODSSERVER_ROW(DS_ENUM, enumSeq, enumSeq)
    default:
      // Blobs and unknown members are not kept.
      v.u.stringVal("");
      v.flag = 0;
      break;
  }
#undef ODSSERVER_ROW
  return v;
}

std::string ShowColumns(const ods::AIDNameValueSeqUnitIdSequence &columns) {
  // The output starts with the first column's aid, then gives each column's quoted name and its
  // rows separated by " | ", each value showing at most 20 sequence items; empty input gives empty
  // text.
  std::string shown = columns.length() ? std::to_string(Ll(columns[0].attr.aid)) + ": " : "";
  for (CORBA::ULong c = 0; c < columns.length(); ++c) {
    shown += std::string(c ? ", " : "") + "\"" + columns[c].attr.aaName.in() + "\"";
    const CORBA::ULong rows = RowCount(columns[c].values);
    if (rows == 0) shown += " (no rows)";
    for (CORBA::ULong r = 0; r < rows; ++r) shown += (r ? " | " : " ") + ShowValue(RowOf(columns[c].values, r), 20);
  }
  return shown;
}

InstanceWrites MakeInstanceWrites(ObjectView &view) {
  InstanceWrites writes;
  writes.insert = [&view](const ods::AIDNameValueSeqUnitIdSequence &columns) {
    const Element &element = Checked(view, columns);
    const CORBA::ULong rows = RowCount(columns[0].values);
    // The sequence is allocated with new and returned as a pointer, so the caller owns it; Checked
    // has already made every column as long as the first.
    auto *ids = new ods::ElemIdSequence(rows);
    ids->length(rows);
    for (CORBA::ULong r = 0; r < rows; ++r) {
      // Every row becomes a new member with no values, then each column's row is written to it by
      // attribute name, flag included; WriteMemberValue's answer is not checked here.
      const int64_t id = view.AddMember(element.name, {});
      for (CORBA::ULong c = 0; c < columns.length(); ++c) {
        view.WriteMemberValue(element.name, id, columns[c].attr.aaName.in(), RowOf(columns[c].values, r));
      }
      (*ids)[r].aid = ToLl(element.aid);
      (*ids)[r].iid = ToLl(id);
    }
    return ids;
  };
  writes.update = [&view](const ods::AIDNameValueSeqUnitIdSequence &columns) {
    const Element &element = Checked(view, columns);
    const ods::TS_ValueSeq &idColumn = columns[0].values;
    if (idColumn.u._d() != ods::DT_LONGLONG) throw WritesAo(ods::AO_BAD_PARAMETER, "the first column holds no ids");
    for (CORBA::ULong r = 0; r < RowCount(idColumn); ++r) {
      // The flags can outnumber the ids, so a row beyond the longlong values is refused; rows
      // before a refused one stay written.
      if (r >= idColumn.u.longlongVal().length()) throw WritesAo(ods::AO_BAD_PARAMETER, "an id row without an id");
      const int64_t id = Ll(idColumn.u.longlongVal()[r]);
      // The loop starts at 1 because column 0 holds the ids, not a value to write.
      for (CORBA::ULong c = 1; c < columns.length(); ++c) {
        if (!view.WriteMemberValue(element.name, id, columns[c].attr.aaName.in(), RowOf(columns[c].values, r)))
          throw WritesAo(ods::AO_NOT_FOUND, "no instance " + std::to_string(id) + " of " + element.name);
      }
    }
  };
  return writes;
}

}  // namespace odsserver
