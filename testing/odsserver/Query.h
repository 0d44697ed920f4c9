// testing/odsserver/Query.h - the test server's instance rows and its
// answers to ApplElemAccess::getInstances and getInstancesExt.
//
// Rows come from a text of their own, UTF-8, one instance per line, fields
// separated by tabs; '#' starts a comment line:
//
//   instance	<aid>	<name>=<text>	<name>=<text>...
//
// A name is an attribute of the element or a relation of it that points at
// one instance (the related id); "~" as text marks the value invalid, and
// a name not given is invalid too. Numbers are read by the attribute's data
// type; DT_STRING and DT_DATE are text. Every instance needs its id (the
// attribute whose base name is "id").
//
// The evaluator follows the ODS meaning of the structures: the selection
// (anuSeq, "*" for every attribute of an element) names the columns and,
// with its first entry, the element listed; joins (inner or outer) add the
// instances related over a relation of their fromAID element; conditions
// are combined by AND, OR, NOT and brackets (adjacent conditions mean AND;
// the classic operSeq holds the operators between its conditions in
// order); every SelOpcode compares by the attribute's type, the CI_ forms
// ignore the case of ASCII letters, LIKE takes "*" and "?"; an invalid
// value matches only IS_NULL. groupBy keeps the first row of every
// distinct combination, orderBy sorts stably, how_many (above 0) cuts the
// rows. Columns are named exactly as the model names the attribute.
//
// Aggregates (getInstancesExt): as soon as one selected attribute carries
// one, the rows are sorted, then fall into groups by the groupBy and the
// DISTINCT attributes (all rows one group without either, also when there
// are none) and every other attribute must be aggregated, or the query is
// AO_QUERY_INVALID. COUNT and DCOUNT count valid values (DT_LONG), MIN and
// MAX compare as conditions do (case-sensitive), SUM of integers is
// DT_LONGLONG, AVG, STDDEV (of the population) and SUM of reals DT_DOUBLE;
// texts have no AVG, STDDEV or SUM; POINT is AO_NOT_IMPLEMENTED. An
// aggregated column is named "MAX(Size)"; how_many cuts the groups.
// Anything else is answered with an AoException.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Model.h"

namespace odsserver {

struct Cell {
  bool valid = false;
  bool text = false;
  std::string string;
  int64_t integer = 0;
  double real = 0;
  bool isReal = false;
};

struct Row {
  int64_t id = 0;
  std::map<std::string, Cell> values;  // by the model's name
};

// The sequence value of an attribute of a row (aid, id); false when the row
// has none. Generated measurements (Measurements.h) answer the bulk
// attributes of their local columns this way.
using SequenceSource = std::function<bool(int64_t aid, int64_t id, const std::string &attribute,
                                          org::asam::ods::TS_Value &out)>;

struct Rows {
  std::map<int64_t, std::vector<Row>> byAid;  // in text order
  // With a source, attributes of sequence types (and DT_UNKNOWN) may be
  // selected: each row's sequence comes from it (a row without one is
  // invalid); when the rows' sequences differ in type the column is left
  // out of the answer. They are never conditions. Without a source they are
  // refused.
  SequenceSource sequences;
  // The type of what the source holds for the row (0 none), so columns of
  // mixed types are left out before any sequence is made. May be empty.
  std::function<int32_t(int64_t aid, int64_t id, const std::string &attribute)> sequenceTypes;
};

// Parses rows against the model; false with `error` ("line N: ...") on the
// first bad line.
bool ParseRows(const std::string &text, const Model &model, Rows &rows, std::string &error);

// Adds `count` instances of the element by a fixed rule, so no large row
// file is kept: instance i (from 0) has the id i + 1, text attributes
// "v<i>", integers i, reals i * 0.5 and dates "20200101120000"; relations
// stay invalid. False for an unknown element.
bool GenerateRows(const Model &model, int64_t aid, int count, Rows &rows);

class QueryEngine {
 public:
  QueryEngine(const Model &model, const Rows &rows) : model_(model), rows_(rows) {}
  org::asam::ods::ElemResultSetSequence *GetInstances(const org::asam::ods::QueryStructure &query,
                                                      int32_t howMany) const;
  org::asam::ods::ResultSetExtSequence *GetInstancesExt(const org::asam::ods::QueryStructureExt &query,
                                                        int32_t howMany) const;

 private:
  const Model &model_;
  const Rows &rows_;
};

// The structures as the call record shows them, for instance
// "anu=[2.Id,2.Name] cond=[2.Name CI_EQ 'a' AND 1.Name EQ 't'] join=[2>1 parent]
// order=[2.Name+] group=[]" and, classic, "anu=[..] cond=[..] oper=[AND] rel=0:0: order=[..]".
std::string QueryText(const org::asam::ods::QueryStructure &query);
std::string QueryText(const org::asam::ods::QueryStructureExt &query);
std::string ValueText(const org::asam::ods::TS_Value &value);

}  // namespace odsserver
