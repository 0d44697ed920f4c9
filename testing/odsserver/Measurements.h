// testing/odsserver/Measurements.h - measurements with bulk data, made by a rule.
//
// --measurements ROWS adds, to a model that has elements of the bases
// AoMeasurement, AoMeasurementQuantity, AoSubmatrix and AoLocalColumn:
//
//   measurement 1 "m1"
//     submatrix 1 "sm1", ROWS rows: local columns 1..8 "double", "float",
//       "long", "short", "byte", "longlong", "string", "date" (DS_DOUBLE ...
//       DS_DATE, the order of kKinds)
//     submatrix 2 "sm2", 2500 rows: local columns 9 "Time" (DS_DOUBLE; its
//       value-matrix column is "TIME") and 10 "level" (DS_LONG)
//   measurement 2 "m2"
//     submatrix 3 "sm3", 100 rows: local columns 11 "Speed" and 12 "SPEED"
//       (DS_DOUBLE), names that differ only in case
//
// Every local column c has its own measurement quantity c of the same
// name, whose "datatype" is the column's type as DT_ (for instance DT_DOUBLE
// for DS_DOUBLE), on the column's measurement. Local columns are explicit
// ("sequence_representation" 0), have no "raw_datatype" and no
// "generation_parameters". Nothing is kept as data: row r of column c holds
// the value of v = c * 1000 + r by the column's type (MeasurementValue), its
// flag is 0 when r % 7 == 3 and 15 otherwise.
//
// The instances answer queries (as rows, their bulk attributes through the
// rows' sequence source), getValue and getValueSeq of their InstanceElement
// (the object view's value source) and, for submatrices, value matrices
// recorded as "ValueMatrix[<element>:<id>]" with getColumns (patterns, case
// matters), getRowCount, getMode, getValueVector, getValue and destroy.
// ROWS goes up to 2 * 10^7: one numeric column with its flags then stays
// below the ORB's 262144000 bytes per answer (string and date columns up
// to 10^7 rows; a value-matrix read of all columns only for far fewer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Model.h"
#include "testing/odsserver/Query.h"
#include "testing/odsserver/Structure.h"

namespace odsserver {

struct MeasurementColumn {
  int64_t id = 0;
  int64_t submatrix = 0;
  std::string name;
  std::string matrixName;  // its column in the value matrix
  int32_t dataType = 0;    // DS_ type of its values
};

struct MeasurementSubmatrix {
  int64_t id = 0;
  int64_t measurement = 0;
  std::string name;
  int32_t rows = 0;
};

// The local columns and submatrices of the rule for ROWS rows.
std::vector<MeasurementSubmatrix> MeasurementSubmatrices(int32_t rows);
std::vector<MeasurementColumn> MeasurementColumns();

// The flag of row r.
CORBA::Short MeasurementFlag(int64_t row);
// Rows [start, start + count) of a column as one value sequence with flags
// (DT_DOUBLE ... DT_DATE, the scalar form of the column's type).
org::asam::ods::TS_ValueSeq MeasurementValues(const MeasurementColumn &column, int64_t start, int64_t count);
// The same into `out`, which a large answer is then made in without a copy.
void MeasurementValues(const MeasurementColumn &column, int64_t start, int64_t count,
                       org::asam::ods::TS_ValueSeq &out);

class Measurements {
 public:
  // False with error when the model lacks one of the four elements.
  bool Generate(const Model &model, int32_t rows, std::string &error);
  // The scalar rows of every instance (ids, names, relations, datatypes).
  void AddRows(Rows &rows) const;
  // "values", "flags" and "generation_parameters" of a local column (by
  // attribute name of the model, without case), as a query cell.
  bool Sequence(int64_t aid, int64_t id, const std::string &attribute, org::asam::ods::TS_Value &out) const;
  // The DS_ type Sequence answers for the attribute, 0 for none.
  int32_t SequenceType(int64_t aid, int64_t id, const std::string &attribute) const;
  // Any attribute of an instance, as getValue answers it.
  bool Value(const std::string &element, int64_t id, const std::string &attribute,
             org::asam::ods::NameValueUnit &out) const;
  // The ids related to an instance over a relation (by name, without case):
  // a local column's submatrix and quantity, a submatrix's local columns
  // and measurement, a measurement's submatrices. False for anything else.
  bool Related(int64_t aid, int64_t iid, const std::string &relation, std::vector<int64_t> &ids) const;
  // The value matrix of a submatrix; nil for anything else.
  CORBA::Object_ptr Matrix(ObjectView &view, PortableServer::POA_ptr poa, int64_t aid, int64_t iid,
                           bool calculated) const;

 private:
  const MeasurementColumn *Column(int64_t id) const;
  const MeasurementSubmatrix *Submatrix(int64_t id) const;
  // The base name of the attribute of the element (aid), empty when none.
  std::string BaseName(int64_t aid, const std::string &attribute) const;

  const Model *model_ = nullptr;
  int64_t measurementAid_ = 0, quantityAid_ = 0, submatrixAid_ = 0, columnAid_ = 0;
  std::vector<MeasurementSubmatrix> submatrices_;
  std::vector<MeasurementColumn> columns_;
};

}  // namespace odsserver
