// testing/odsserver/Measurements.cpp - measurements with bulk data, made by a rule.
#include "testing/odsserver/Measurements.h"

#include <cstdio>
#include <mutex>

#include "testing/odsserver/LongLong.h"

namespace odsserver {

namespace ods = org::asam::ods;

namespace {

// ASCII-only lowercasing; other bytes pass unchanged. It makes base and attribute names compare
// without regard to case.
std::string Lower(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

ods::AoException Ao(ods::ErrorCode code, const std::string &reason) {
  return ods::AoException(code, ods::ERROR, 0, reason.c_str());
}

// The DT_ form of a DS_ type (DS_STRING 15 ... DS_LONGLONG 22 are DT_STRING 1 ... DT_LONGLONG 8).
int32_t ScalarType(int32_t sequenceType) {
  // Relies on the DS_ and DT_ runs from STRING to LONGLONG being in the same order, e.g. DS_STRING
  // + 3 maps to DT_STRING + 3; DS_DATE is mapped on its own.
  if (sequenceType == ods::DS_DATE) return ods::DT_DATE;
  return sequenceType - ods::DS_STRING + ods::DT_STRING;
}

std::string DateText(int64_t row) {
  // Only the time of day varies, from the row modulo 86400 seconds, e.g. row 90061 gives s = 3661
  // and "20200101010101".
  const int64_t s = row % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "20200101%02d%02d%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
  return text;
}

// Hands the buffer of one sequence to another without copying it: large
// columns are answered without a copy per step.
template <class Sequence>
void MoveBuffer(Sequence &from, Sequence &to) {
  const CORBA::ULong maximum = from.maximum(), length = from.length();
  // get_buffer(true) takes the buffer out of `from`, leaving it empty; replace with release true
  // makes `to` its owner, so exactly one sequence frees it.
  to.replace(maximum, length, from.get_buffer(true), true);
}

// One sequence value from a column of values (the DS_ form of a DT_ column);
// the column is emptied.
void ToSequence(ods::TS_UnionSeq &column, ods::TS_Union &out) {
  // The column's discriminator chooses the member. Any discriminator not listed takes the double
  // branch, which needs the column to hold doubleVal.
  switch (column._d()) {
#define ODSSERVER_MOVE(FROM, TO, TYPE)  \
  out.TO(TYPE());                       \
  MoveBuffer(column.FROM(), out.TO()); \
  break;
    case ods::DT_STRING: ODSSERVER_MOVE(stringVal, stringSeq, ods::S_STRING)
    case ods::DT_DATE: ODSSERVER_MOVE(dateVal, dateSeq, ods::S_DATE)
    case ods::DT_SHORT: ODSSERVER_MOVE(shortVal, shortSeq, ods::S_SHORT)
    case ods::DT_LONG: ODSSERVER_MOVE(longVal, longSeq, ods::S_LONG)
    case ods::DT_BYTE: ODSSERVER_MOVE(byteVal, byteSeq, ods::S_BYTE)
    case ods::DT_FLOAT: ODSSERVER_MOVE(floatVal, floatSeq, ods::S_FLOAT)
    case ods::DT_LONGLONG: ODSSERVER_MOVE(longlongVal, longlongSeq, ods::S_LONGLONG)
    default: ODSSERVER_MOVE(doubleVal, doubleSeq, ods::S_DOUBLE)
#undef ODSSERVER_MOVE
  }
}

// A Like of the ODS patterns: '*' any run, '?' one character; case matters.
bool Like(const char *pattern, const char *text) {
  // Recursive: a '*' first tries matching nothing, then consumes one character and retries. E.g.
  // "S*" matches "Speed" but not "SPEED"; an empty pattern matches only empty text.
  if (!*pattern) return !*text;
  if (*pattern == '*') return Like(pattern + 1, text) || (*text && Like(pattern, text + 1));
  if (!*text) return false;
  return (*pattern == '?' || *pattern == *text) && Like(pattern + 1, text + 1);
}

// A null string is shown as ''.
std::string Quote(const char *s) { return std::string("'") + (s ? s : "") + "'"; }
std::string Range(int64_t a, int64_t b) { return std::to_string(a) + ", " + std::to_string(b); }

class MatrixColumnServant : public POA_org::asam::ods::Column {
 public:
  // The view is held by reference and must outlive the servant. Index is the column's position in
  // the owning matrix's columns_, and ColumnIndex later maps references back through it.
  MatrixColumnServant(ObjectView &view, size_t index, std::string name)
      : view_(view), index_(index), name_(std::move(name)), who_("Column[" + name_ + "]") {}
  size_t Index() const { return index_; }
  char *getName() override {
    view_.Enter(who_, "getName", "");
    return CORBA::string_dup(name_.c_str());
  }
  char *getUnit() override {
    view_.Enter(who_, "getUnit", "");
    return CORBA::string_dup("");
  }

 private:
  ObjectView &view_;
  size_t index_;
  std::string name_;
  std::string who_;
};

// Serves one submatrix with its own copy of its columns. Column objects made by getColumns are
// remembered in made_ so that destroy deactivates them together with the matrix.
class MeasurementMatrix : public POA_org::asam::ods::ValueMatrix {
 public:
  MeasurementMatrix(ObjectView &view, PortableServer::POA_ptr poa, std::string who, MeasurementSubmatrix submatrix,
                    std::vector<MeasurementColumn> columns, ods::ValueMatrixMode mode)
      : view_(view), poa_(PortableServer::POA::_duplicate(poa)), who_(std::move(who)),
        submatrix_(std::move(submatrix)), columns_(std::move(columns)), mode_(mode) {}
  void SetId(const PortableServer::ObjectId &id) { id_ = id; }

  ods::ColumnSequence *getColumns(const char *pattern) override {
    view_.Enter(who_, "getColumns", Quote(pattern));
    auto *out = new ods::ColumnSequence;
    for (size_t c = 0; c < columns_.size(); ++c) {
      // A null pattern is treated as "", which matches no column with a name. Every call activates
      // new Column objects, even for columns already handed out.
      if (!Like(pattern ? pattern : "", columns_[c].matrixName.c_str())) continue;
      auto *servant = new MatrixColumnServant(view_, c, columns_[c].matrixName);
      PortableServer::ObjectId_var id = poa_->activate_object(servant);
      servant->_remove_ref();
      CORBA::Object_var obj = poa_->id_to_reference(id);
      const CORBA::ULong n = out->length();
      out->length(n + 1);
      (*out)[n] = ods::Column::_narrow(obj);
      std::lock_guard<std::mutex> lock(mutex_);
      made_.push_back(id.in());
    }
    return out;
  }
  ods::T_LONG getRowCount() override {
    view_.Enter(who_, "getRowCount", "");
    return submatrix_.rows;
  }
  ods::ValueMatrixMode getMode() override {
    view_.Enter(who_, "getMode", "");
    return mode_;
  }
  // A column from another matrix or POA is not rejected yet, only labelled "foreign column" in the
  // record line.
  ods::TS_ValueSeq *getValueVector(ods::Column_ptr column, ods::T_LONG start, ods::T_LONG count) override {
    size_t index = 0;
    const bool known = ColumnIndex(column, index);
    const std::string name = known ? columns_[index].matrixName : "foreign column";
    // When Enter returns true, an empty answer is returned and no check runs.
    if (view_.Enter(who_, "getValueVector", name + ", " + Range(start, count))) return new ods::TS_ValueSeq;
    if (!known) throw Ao(ods::AO_BAD_PARAMETER, "a column of another matrix");
    CheckRange(start, count);
    auto *out = new ods::TS_ValueSeq;
    // The count is clamped to the remaining rows: with 100 rows, start 90 and count 50 give 10
    // values; start equal to the row count gives none.
    MeasurementValues(columns_[index], start, std::min<int64_t>(count, submatrix_.rows - start), *out);
    return out;
  }
  ods::NameValueSeqUnitSequence *getValue(const ods::ColumnSequence &columns, ods::T_LONG start,
                                          ods::T_LONG count) override {
    std::vector<size_t> indexes;
    std::string shown;
    bool foreign = false;
    // Foreign columns are left out of the record line and of indexes, but they still cause
    // AO_BAD_PARAMETER once Enter has returned false.
    for (CORBA::ULong i = 0; i < columns.length(); ++i) {
      size_t index = 0;
      if (!ColumnIndex(columns[i], index)) {
        foreign = true;
        continue;
      }
      indexes.push_back(index);
      shown += (shown.empty() ? "" : ",") + columns_[index].matrixName;
    }
    if (view_.Enter(who_, "getValue", "[" + shown + "], " + Range(start, count))) return new ods::NameValueSeqUnitSequence;
    if (foreign) throw Ao(ods::AO_BAD_PARAMETER, "a column of another matrix");
    CheckRange(start, count);
    auto *out = new ods::NameValueSeqUnitSequence;
    out->length(CORBA::ULong(indexes.size()));
    // The same clamp as getValueVector; entries follow the order of the given columns.
    const int64_t n = std::min<int64_t>(count, submatrix_.rows - start);
    for (size_t i = 0; i < indexes.size(); ++i) {
      ods::NameValueSeqUnit &entry = (*out)[CORBA::ULong(i)];
      entry.valName = columns_[indexes[i]].matrixName.c_str();
      entry.unit = CORBA::string_dup("");
      MeasurementValues(columns_[indexes[i]], start, n, entry.value);
    }
    return out;
  }
  void destroy() override {
    view_.Enter(who_, "destroy", "");
    // The ids are swapped out under the lock and deactivated outside it. A second destroy finds
    // made_ empty and deactivates only the matrix again, and that failure is swallowed.
    std::vector<PortableServer::ObjectId> made;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      made.swap(made_);
    }
    for (const auto &id : made) Deactivate(id);
    Deactivate(id_);
  }

 private:
  void CheckRange(int64_t start, int64_t count) const {
    // start may equal the row count, which yields an empty answer.
    if (start < 0 || count < 0 || start > submatrix_.rows) {
      throw Ao(ods::AO_BAD_PARAMETER, "rows " + Range(start, count) + " outside " + std::to_string(submatrix_.rows));
    }
  }
  // reference_to_servant throws for references this POA does not serve, and the dynamic_cast
  // rejects other servant kinds; either case returns false. The index check rejects column
  // positions beyond this matrix's columns.
  bool ColumnIndex(ods::Column_ptr column, size_t &index) {
    try {
      PortableServer::ServantBase_var servant = poa_->reference_to_servant(column);
      auto *c = dynamic_cast<MatrixColumnServant *>(servant.in());
      if (!c) return false;
      index = c->Index();
      return index < columns_.size();
    } catch (const CORBA::Exception &) {
      return false;
    }
  }
  // CORBA exceptions from deactivating, e.g. for an object already gone, are ignored.
  void Deactivate(const PortableServer::ObjectId &id) {
    try {
      poa_->deactivate_object(id);
    } catch (const CORBA::Exception &) {
    }
  }

  // Held by reference and must outlive the matrix and all its columns.
  ObjectView &view_;
  PortableServer::POA_var poa_;
  std::string who_;
  MeasurementSubmatrix submatrix_;
  std::vector<MeasurementColumn> columns_;
  ods::ValueMatrixMode mode_;
  std::mutex mutex_;
  std::vector<PortableServer::ObjectId> made_;
  PortableServer::ObjectId id_;
};

}  // namespace

std::vector<MeasurementSubmatrix> MeasurementSubmatrices(int32_t rows) {
  // Three submatrices; only the first takes the requested row count, the others have fixed counts
  // of 2500 and 100.
  return {{1, 1, "sm1", rows}, {2, 1, "sm2", 2500}, {3, 2, "sm3", 100}};
}

std::vector<MeasurementColumn> MeasurementColumns() {
  // Twelve columns: eight in submatrix 1, one per data type, two in submatrix 2 and two in
  // submatrix 3. "Speed" and "SPEED" differ only in case, which the case-sensitive Like tells
  // apart.
  return {{1, 1, "double", "double", ods::DS_DOUBLE},    {2, 1, "float", "float", ods::DS_FLOAT},
          {3, 1, "long", "long", ods::DS_LONG},          {4, 1, "short", "short", ods::DS_SHORT},
          {5, 1, "byte", "byte", ods::DS_BYTE},          {6, 1, "longlong", "longlong", ods::DS_LONGLONG},
          {7, 1, "string", "string", ods::DS_STRING},    {8, 1, "date", "date", ods::DS_DATE},
          {9, 2, "Time", "TIME", ods::DS_DOUBLE},        {10, 2, "level", "level", ods::DS_LONG},
          {11, 3, "Speed", "Speed", ods::DS_DOUBLE},     {12, 3, "SPEED", "SPEED", ods::DS_DOUBLE}};
}

// Rows 3, 10, 17, ... have flag 0; all others have 15.
CORBA::Short MeasurementFlag(int64_t row) { return row % 7 == 3 ? 0 : 15; }

ods::TS_ValueSeq MeasurementValues(const MeasurementColumn &column, int64_t start, int64_t count) {
  ods::TS_ValueSeq out;
  MeasurementValues(column, start, count, out);
  return out;
}

void MeasurementValues(const MeasurementColumn &column, int64_t start, int64_t count, ods::TS_ValueSeq &out) {
  // A negative count gives empty sequences.
  const CORBA::ULong n = CORBA::ULong(count < 0 ? 0 : count);
  out.flag.length(n);
  for (CORBA::ULong i = 0; i < n; ++i) out.flag[i] = MeasurementFlag(start + i);
  // Made in the union's own sequence: a column of millions of values is
  // written once, never copied on its way into the answer.
  auto fill = [&](auto &seq, auto value) {
    seq.length(n);
    // Each value is derived from column.id * 1000 + row, e.g. the long column 3 at row 5 gives
    // 3005, and the double column 1 at row 2 gives 1002.25.
    for (CORBA::ULong i = 0; i < n; ++i) seq[i] = value(column.id * 1000 + start + i, start + i);
  };
#define ODSSERVER_FILL(MEMBER, TYPE, VALUE) \
  out.u.MEMBER(TYPE());                    \
  fill(out.u.MEMBER(), VALUE);             \
  break;
  switch (column.dataType) {
    case ods::DS_FLOAT: ODSSERVER_FILL(floatVal, ods::S_FLOAT, [](int64_t v, int64_t) { return CORBA::Float(double(v) + 0.5); })
    case ods::DS_LONG: ODSSERVER_FILL(longVal, ods::S_LONG, [](int64_t v, int64_t) { return CORBA::Long(v); })
    case ods::DS_SHORT: ODSSERVER_FILL(shortVal, ods::S_SHORT, [](int64_t v, int64_t) { return CORBA::Short(v % 32000); })
    case ods::DS_BYTE: ODSSERVER_FILL(byteVal, ods::S_BYTE, [](int64_t v, int64_t) { return CORBA::Octet(v % 251); })
    case ods::DS_LONGLONG:
      // The derived value lands in the high half with 7 in the low half, e.g. 1000 gives high
      // 1000, low 7.
      ODSSERVER_FILL(longlongVal, ods::S_LONGLONG, [](int64_t v, int64_t) { return ToLl(v * 4294967296LL + 7); })
    case ods::DS_STRING:
      ODSSERVER_FILL(stringVal, ods::S_STRING,
                     [](int64_t v, int64_t) { return CORBA::string_dup(("s" + std::to_string(v)).c_str()); })
    case ods::DS_DATE:
      // Dates depend only on the row, not the column.
      ODSSERVER_FILL(dateVal, ods::S_DATE, [](int64_t, int64_t r) { return CORBA::string_dup(DateText(r).c_str()); })
    default: ODSSERVER_FILL(doubleVal, ods::S_DOUBLE, [](int64_t v, int64_t) { return CORBA::Double(double(v) + 0.25); })
  }
#undef ODSSERVER_FILL
}

bool Measurements::Generate(const Model &model, int32_t rows, std::string &error) {
  // Only a pointer to the model is kept, so the model must outlive this object.
  model_ = &model;
  // Takes the first element whose base name, lowercased, equals `base`; otherwise error names the
  // missing base.
  auto aidOf = [&](const char *base, int64_t &aid) {
    for (const Element &e : model.elements) {
      if (Lower(e.baseName) == base) {
        aid = e.aid;
        return true;
      }
    }
    error = std::string("the model has no element of base ") + base;
    return false;
  };
  if (!aidOf("aomeasurement", measurementAid_) || !aidOf("aomeasurementquantity", quantityAid_) ||
      !aidOf("aosubmatrix", submatrixAid_) || !aidOf("aolocalcolumn", columnAid_)) {
    return false;
  }
  // Checked after the model lookups, so a model error is reported first; the aid fields already
  // found stay set on failure.
  if (rows < 0) {
    error = "a negative row count";
    return false;
  }
  submatrices_ = MeasurementSubmatrices(rows);
  columns_ = MeasurementColumns();
  return true;
}

// Linear search; nullptr for an unknown id.
const MeasurementColumn *Measurements::Column(int64_t id) const {
  for (const MeasurementColumn &c : columns_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const MeasurementSubmatrix *Measurements::Submatrix(int64_t id) const {
  for (const MeasurementSubmatrix &s : submatrices_) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Attribute names match without regard to case, and the element's own name stands in for an empty
// base name. Relations starting at the element are tried after its attributes. The answer is
// lowercase, or "" when nothing matches.
std::string Measurements::BaseName(int64_t aid, const std::string &attribute) const {
  for (const Element &e : model_->elements) {
    if (e.aid != aid) continue;
    for (const Attribute &a : e.attributes) {
      if (Lower(a.name) == Lower(attribute)) return Lower(a.baseName.empty() ? a.name : a.baseName);
    }
    for (const Relation &r : model_->relations) {
      if (r.elem1 == aid && Lower(r.name) == Lower(attribute)) return Lower(r.baseName.empty() ? r.name : r.baseName);
    }
  }
  return "";
}

void Measurements::AddRows(Rows &rows) const {
  // The model's spelling of the attribute or relation of a base name.
  auto nameOf = [&](int64_t aid, const char *base) -> std::string {
    for (const Element &e : model_->elements) {
      if (e.aid != aid) continue;
      for (const Attribute &a : e.attributes) {
        if (Lower(a.baseName) == base) return a.name;
      }
    }
    for (const Relation &r : model_->relations) {
      if (r.elem1 == aid && Lower(r.baseName) == base) return r.name;
    }
    return "";
  };
  auto integer = [](int64_t v) {
    Cell c;
    c.valid = true;
    c.integer = v;
    return c;
  };
  auto text = [](const std::string &v) {
    Cell c;
    c.valid = true;
    c.text = true;
    c.string = v;
    return c;
  };
  // The returned reference is used only before the next row of the same element is added, since
  // push_back may move that element's rows.
  auto row = [&](int64_t aid, int64_t id, const std::string &name) -> Row & {
    Row r;
    r.id = id;
    r.values[nameOf(aid, "id")] = integer(id);
    r.values[nameOf(aid, "name")] = text(name);
    rows.byAid[aid].push_back(std::move(r));
    return rows.byAid[aid].back();
  };
  // Two measurements, one row per submatrix, and a quantity row plus a local column row per
  // column, both sharing the column's id.
  row(measurementAid_, 1, "m1");
  row(measurementAid_, 2, "m2");
  for (const MeasurementSubmatrix &s : submatrices_) {
    Row &r = row(submatrixAid_, s.id, s.name);
    r.values[nameOf(submatrixAid_, "measurement")] = integer(s.measurement);
    const std::string count = nameOf(submatrixAid_, "number_of_rows");
    // number_of_rows and independent are written only when the model has them.
    if (!count.empty()) r.values[count] = integer(s.rows);
  }
  for (const MeasurementColumn &c : columns_) {
    Row &q = row(quantityAid_, c.id, c.name);
    // Every column's submatrix id is among the three submatrices, so the lookup is not null.
    q.values[nameOf(quantityAid_, "measurement")] = integer(Submatrix(c.submatrix)->measurement);
    q.values[nameOf(quantityAid_, "datatype")] = integer(ScalarType(c.dataType));
    Row &l = row(columnAid_, c.id, c.name);
    l.values[nameOf(columnAid_, "submatrix")] = integer(c.submatrix);
    l.values[nameOf(columnAid_, "measurement_quantity")] = integer(c.id);
    l.values[nameOf(columnAid_, "sequence_representation")] = integer(0);
    const std::string independent = nameOf(columnAid_, "independent");
    if (!independent.empty()) l.values[independent] = integer(0);
  }
}

bool Measurements::Sequence(int64_t aid, int64_t id, const std::string &attribute, ods::TS_Value &out) const {
  // Only local columns of known ids have sequences; anything else answers false.
  const MeasurementColumn *column = aid == columnAid_ ? Column(id) : nullptr;
  if (!column) return false;
  const std::string base = BaseName(aid, attribute);
  const int32_t rows = Submatrix(column->submatrix)->rows;
  if (base == "values") {
    // The whole column, rows 0 to rows-1, is generated once and its buffer moved into out.
    ods::TS_ValueSeq values = MeasurementValues(*column, 0, rows);
    ToSequence(values.u, out.u);
    out.flag = 15;
    return true;
  }
  if (base == "flags") {
    out.u.shortSeq(ods::S_SHORT());
    ods::S_SHORT &flags = out.u.shortSeq();
    flags.length(CORBA::ULong(rows));
    for (int32_t r = 0; r < rows; ++r) flags[CORBA::ULong(r)] = MeasurementFlag(r);
    out.flag = 15;
    return true;
  }
  if (base == "generation_parameters") {
    // An empty double sequence with flag 0.
    out.u.doubleSeq(ods::S_DOUBLE());
    out.flag = 0;
    return true;
  }
  return false;
}

// Returns 0 for anything that is not a local column sequence.
int32_t Measurements::SequenceType(int64_t aid, int64_t id, const std::string &attribute) const {
  const MeasurementColumn *column = aid == columnAid_ ? Column(id) : nullptr;
  if (!column) return 0;
  const std::string base = BaseName(aid, attribute);
  if (base == "values") return column->dataType;
  if (base == "flags") return ods::DS_SHORT;
  if (base == "generation_parameters") return ods::DS_DOUBLE;
  return 0;
}

bool Measurements::Value(const std::string &element, int64_t id, const std::string &attribute,
                         ods::NameValueUnit &out) const {
  int64_t aid = 0;
  // The element is found by its name, and a later match wins. An unknown name leaves aid 0, which
  // matches none of the four aids unless one of them is 0.
  for (const Element &e : model_->elements) {
    if (e.name == element) aid = e.aid;
  }
  std::string name;
  if (aid == columnAid_ && Column(id)) name = Column(id)->name;
  else if (aid == quantityAid_ && Column(id)) name = Column(id)->name;
  else if (aid == submatrixAid_ && Submatrix(id)) name = Submatrix(id)->name;
  else if (aid == measurementAid_ && (id == 1 || id == 2)) name = id == 1 ? "m1" : "m2";
  else return false;
  const std::string base = BaseName(aid, attribute);
  if (base.empty()) return false;
  // valName echoes the caller's spelling, not the model's.
  out.valName = CORBA::string_dup(attribute.c_str());
  out.unit = CORBA::string_dup("");
  out.value.flag = 15;
  if (base == "id") {
    out.value.u.longlongVal(ToLl(id));
  } else if (base == "name") {
    out.value.u.stringVal(CORBA::string_dup(name.c_str()));
  } else if (aid == columnAid_ && (base == "values" || base == "flags" || base == "generation_parameters")) {
    return Sequence(aid, id, attribute, out.value);
  } else if (aid == columnAid_ && (base == "sequence_representation" || base == "raw_datatype")) {
    out.value.u.enumVal(0);
    // raw_datatype is answered with value 0 and flag 0.
    if (base == "raw_datatype") out.value.flag = 0;
  } else if (aid == columnAid_ && base == "independent") {
    out.value.u.shortVal(0);
  } else if (aid == quantityAid_ && base == "datatype") {
    out.value.u.enumVal(ScalarType(Column(id)->dataType));
  } else if (aid == submatrixAid_ && base == "number_of_rows") {
    out.value.u.longVal(Submatrix(id)->rows);
  } else {
    return false;
  }
  return true;
}

bool Measurements::Related(int64_t aid, int64_t iid, const std::string &relation, std::vector<int64_t> &ids) const {
  const std::string base = BaseName(aid, relation);
  // Cleared first, so a false answer leaves ids empty.
  ids.clear();
  if (aid == columnAid_ && Column(iid)) {
    if (base == "submatrix") ids.push_back(Column(iid)->submatrix);
    else if (base == "measurement_quantity") ids.push_back(iid);
    else return false;
    return true;
  }
  if (aid == submatrixAid_ && Submatrix(iid)) {
    if (base == "measurement") {
      ids.push_back(Submatrix(iid)->measurement);
      return true;
    }
    if (base != "local_columns") return false;
    for (const MeasurementColumn &c : columns_) {
      if (c.submatrix == iid) ids.push_back(c.id);
    }
    return true;
  }
  if (aid == measurementAid_ && (iid == 1 || iid == 2) && base == "submatrices") {
    for (const MeasurementSubmatrix &s : submatrices_) {
      if (s.measurement == iid) ids.push_back(s.id);
    }
    return true;
  }
  return false;
}

CORBA::Object_ptr Measurements::Matrix(ObjectView &view, PortableServer::POA_ptr poa, int64_t aid, int64_t iid,
                                       bool calculated) const {
  // Nil for anything but a known submatrix.
  const MeasurementSubmatrix *submatrix = aid == submatrixAid_ ? Submatrix(iid) : nullptr;
  if (!submatrix) return CORBA::Object::_nil();
  std::vector<MeasurementColumn> columns;
  for (const MeasurementColumn &c : columns_) {
    if (c.submatrix == iid) columns.push_back(c);
  }
  std::string element;
  for (const Element &e : model_->elements) {
    if (e.aid == aid) element = e.name;
  }
  auto *servant = new MeasurementMatrix(view, poa, "ValueMatrix[" + element + ":" + std::to_string(iid) + "]", *submatrix,
                                        std::move(columns), calculated ? ods::CALCULATED : ods::STORAGE);
  PortableServer::ObjectId_var id = poa->activate_object(servant);
  // The id is stored before the creation reference is dropped, so destroy can deactivate the
  // matrix. The POA then holds the only servant reference.
  servant->SetId(id.in());
  servant->_remove_ref();
  return poa->id_to_reference(id);
}

}  // namespace odsserver
