// testing/odsserver/Writes.h - insertInstances and updateInstances over the element members.
//
// Columns of the element-access writes (AIDNameValueSeqUnitIdSequence)
// become members of the object view (Structure.h): insertInstances makes
// one new member per row of its columns (ids after the element's highest
// one; a column's row keeps its flag) and answers their ElemIds;
// updateInstances finds the members by the ids of its first column and
// writes the row values of the other columns, as setValueSeq does. An
// unknown element or member is refused with AO_NOT_FOUND, columns of
// different lengths with AO_BAD_PARAMETER.
//
// The record shows the columns in their order, each as its name and the
// value of every row: "3: \"Id\" DT_LONGLONG 5 flag 15, \"Name\" DT_STRING 'x' flag 15".
#pragma once

#include <functional>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"

namespace odsserver {

class ObjectView;

struct InstanceWrites {
  std::function<org::asam::ods::ElemIdSequence *(const org::asam::ods::AIDNameValueSeqUnitIdSequence &)> insert;
  std::function<void(const org::asam::ods::AIDNameValueSeqUnitIdSequence &)> update;
};

// Over the view's members (the view outlives the answer).
InstanceWrites MakeInstanceWrites(ObjectView &view);
std::string ShowColumns(const org::asam::ods::AIDNameValueSeqUnitIdSequence &columns);
// Row `row` of a column as a single value with its flag (an empty value
// with flag 0 beyond the column's rows).
org::asam::ods::TS_Value RowOf(const org::asam::ods::TS_ValueSeq &column, CORBA::ULong row);

}  // namespace odsserver
