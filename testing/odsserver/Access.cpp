// testing/odsserver/Access.cpp - the test server's ApplElemAccess.
#include "testing/odsserver/Access.h"

#include <string>

#include "testing/odsserver/LongLong.h"

namespace odsserver {

namespace ods = org::asam::ods;

namespace {

// The anomaly names that KnownAnomaly accepts, one for each branch in Bend.
const char *const kAnomalies[] = {"duplicate-column", "missing-column", "invalid-id", "id-zero", "string-reference",
                                  "fewer-rows", "plain-aggregate-names"};

// Only ASCII letters are changed; every other byte is kept.
std::string Upper(std::string s) {
  for (char &c : s) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

// A name refers to a single related instance when, seen from this element, it is either a
// relation's own name with max 1 or, from the other end, its inverse name with inverseMax 1.
bool IsSingleRelation(const Model &model, int64_t aid, const std::string &name) {
  for (const Relation &r : model.relations) {
    if (r.elem1 == aid && r.name == name && r.max == 1) return true;
    if (r.elem2 == aid && r.inverseName == name && r.inverseMax == 1) return true;
  }
  return false;
}

// Bends the columns of one element.
void Bend(const std::string &anomaly, const Model &model, int64_t aid, ods::NameValueSeqUnitIdSequence &columns) {
  const CORBA::ULong n = columns.length();
  // Returning early on an empty sequence keeps n - 1 and columns[0] valid below.
  if (n == 0) return;
  if (anomaly == "duplicate-column") {
    // The last column is copied under an upper-case name, e.g. "name" becomes "NAME", so two
    // columns differ only in case.
    columns.length(n + 1);
    columns[n] = columns[n - 1];
    columns[n].valName = Upper(columns[n - 1].valName.in()).c_str();
  } else if (anomaly == "missing-column") {
    columns.length(n - 1);
  } else if (anomaly == "invalid-id" || anomaly == "id-zero") {
    // Column 0 is treated as the id column. invalid-id clears the flag of the second row; id-zero
    // sets the first id to 0 when ids are 64-bit.
    ods::TS_ValueSeq &ids = columns[0].value;
    if (anomaly == "invalid-id" && ids.flag.length() > 1) ids.flag[1] = 0;
    if (anomaly == "id-zero" && ids.u._d() == ods::DT_LONGLONG && ids.u.longlongVal().length() > 0) {
      ids.u.longlongVal()[0].high = 0;
      ids.u.longlongVal()[0].low = 0;
    }
  } else if (anomaly == "string-reference") {
    for (CORBA::ULong c = 0; c < n; ++c) {
      // Only 64-bit columns that point at a single related instance are rewritten, each id as its
      // decimal text.
      if (!IsSingleRelation(model, aid, columns[c].valName.in()) || columns[c].value.u._d() != ods::DT_LONGLONG) continue;
      ods::S_STRING text;
      text.length(columns[c].value.u.longlongVal().length());
      for (CORBA::ULong i = 0; i < text.length(); ++i) text[i] = std::to_string(Ll(columns[c].value.u.longlongVal()[i])).c_str();
      columns[c].value.u.stringVal(text);
    }
  } else if (anomaly == "plain-aggregate-names") {
    for (CORBA::ULong c = 0; c < n; ++c) {
      const std::string name = columns[c].valName.in() ? columns[c].valName.in() : "";
      const size_t open = name.find('(');
      // "MAX(value)" becomes "value". A name of just "()" passes the test and becomes empty. A
      // missing name is treated as "".
      if (open != std::string::npos && name.size() > open + 1 && name.back() == ')') {
        columns[c].valName = name.substr(open + 1, name.size() - open - 2).c_str();
      }
    }
  } else if (anomaly == "fewer-rows") {
    // Starts at column 1, so the id column keeps every row. For the listed types one flag and one
    // value are dropped; any other type loses only its last flag.
    for (CORBA::ULong c = 1; c < n; ++c) {
      ods::TS_ValueSeq &v = columns[c].value;
      CORBA::ULong rows = v.flag.length();
      if (rows == 0) continue;
      v.flag.length(rows - 1);
      switch (v.u._d()) {
        case ods::DT_STRING: v.u.stringVal().length(rows - 1); break;
        case ods::DT_DATE: v.u.dateVal().length(rows - 1); break;
        case ods::DT_LONG: v.u.longVal().length(rows - 1); break;
        case ods::DT_DOUBLE: v.u.doubleVal().length(rows - 1); break;
        case ods::DT_LONGLONG: v.u.longlongVal().length(rows - 1); break;
        case ods::DS_DOUBLE: v.u.doubleSeq().length(rows - 1); break;
        case ods::DS_SHORT: v.u.shortSeq().length(rows - 1); break;
        case ods::DS_LONG: v.u.longSeq().length(rows - 1); break;
        case ods::DS_STRING: v.u.stringSeq().length(rows - 1); break;
        default: break;
      }
    }
  }
}

class AccessServant : public POA_org::asam::ods::ApplElemAccess {
 public:
  // engine_ answers the queries from model and rows. The callbacks are stored here for the
  // servant's whole life.
  AccessServant(const Model &model, const Rows &rows, EnterCall enter, std::string anomaly, MatrixSource matrices,
                InstanceWrites writes, RelatedSource related)
      : model_(model), engine_(model, rows), enter_(std::move(enter)), anomaly_(std::move(anomaly)),
        matrices_(std::move(matrices)), writes_(std::move(writes)), related_(std::move(related)) {}

  ods::ElemResultSetSequence *getInstances(const ods::QueryStructure &aoq, CORBA::Long how_many) override {
    // When enter_ returns true, the call is answered with an empty result and the engine is never
    // asked.
    if (enter_(kWho, "getInstances", QueryText(aoq) + ", how_many=" + std::to_string(how_many))) {
      return new ods::ElemResultSetSequence;
    }
    ods::ElemResultSetSequence *out = engine_.GetInstances(aoq, how_many);
    for (CORBA::ULong e = 0; e < out->length() && !anomaly_.empty(); ++e) {
      ods::ElemResultSet &element = (*out)[e];
      // Each attribute's values are copied into one flat sequence, because Bend works on that
      // shape.
      ods::NameValueSeqUnitIdSequence columns;
      columns.length(element.attrValues.length());
      for (CORBA::ULong c = 0; c < columns.length(); ++c) columns[c] = element.attrValues[c].attrValues;
      Bend(anomaly_, model_, Ll(element.aid), columns);
      // The length is set again because Bend may have added or dropped a column. Each rest
      // iterator is set to nil.
      element.attrValues.length(columns.length());
      for (CORBA::ULong c = 0; c < columns.length(); ++c) {
        element.attrValues[c].attrValues = columns[c];
        element.attrValues[c].rest = ods::NameValueUnitIdIterator::_nil();
      }
    }
    return out;
  }
  ods::ResultSetExtSequence *getInstancesExt(const ods::QueryStructureExt &aoq, CORBA::Long how_many) override {
    if (enter_(kWho, "getInstancesExt", QueryText(aoq) + ", how_many=" + std::to_string(how_many))) {
      return new ods::ResultSetExtSequence;
    }
    ods::ResultSetExtSequence *out = engine_.GetInstancesExt(aoq, how_many);
    for (CORBA::ULong r = 0; r < out->length() && !anomaly_.empty(); ++r) {
      for (CORBA::ULong e = 0; e < (*out)[r].firstElems.length(); ++e) {
        ods::ElemResultSetExt &element = (*out)[r].firstElems[e];
        // Ext results already hold a flat sequence, so they are bent in place.
        Bend(anomaly_, model_, Ll(element.aid), element.values);
      }
    }
    return out;
  }
  ods::S_LONGLONG *getRelInst(const ods::ElemId &elem, const char *relName) override {
    // Without a source the call is refused before enter_; Refuse records it itself, with empty
    // arguments.
    if (!related_) Refuse("getRelInst");
    if (enter_(kWho, "getRelInst", ShowId(elem) + ", " + relName)) return new ods::S_LONGLONG;
    std::vector<int64_t> ids;
    if (!related_(Ll(elem.aid), Ll(elem.iid), relName, ids)) {
      throw ods::AoException(ods::AO_NOT_FOUND, ods::ERROR, 0, (std::string("no relation ") + relName).c_str());
    }
    auto *out = new ods::S_LONGLONG;
    out->length(CORBA::ULong(ids.size()));
    // Each 64-bit id is split into halves: 0x100000002 becomes high 1, low 2.
    for (CORBA::ULong i = 0; i < out->length(); ++i) {
      (*out)[i].high = CORBA::Long(ids[i] >> 32);
      (*out)[i].low = CORBA::Long(uint32_t(ids[i]));
    }
    return out;
  }
  // A programmed nil answers no ids (insert) or writes nothing (update).
  ods::ElemIdSequence *insertInstances(const ods::AIDNameValueSeqUnitIdSequence &val) override {
    if (!writes_.insert) Refuse("insertInstances");
    if (enter_(kWho, "insertInstances", ShowColumns(val))) return new ods::ElemIdSequence;
    return writes_.insert(val);
  }
  void updateInstances(const ods::AIDNameValueSeqUnitIdSequence &val) override {
    if (!writes_.update) Refuse("updateInstances");
    if (enter_(kWho, "updateInstances", ShowColumns(val))) return;
    writes_.update(val);
  }
  ods::ValueMatrix_ptr getValueMatrix(const ods::ElemId &elem) override {
    if (!matrices_) Refuse("getValueMatrix");
    if (enter_(kWho, "getValueMatrix", ShowId(elem))) return ods::ValueMatrix::_nil();
    // Plain getValueMatrix always asks for the calculated mode.
    CORBA::Object_var matrix = matrices_(Ll(elem.aid), Ll(elem.iid), true);
    return ods::ValueMatrix::_narrow(matrix);
  }
  ods::ValueMatrix_ptr getValueMatrixInMode(const ods::ElemId &elem, ods::ValueMatrixMode mode) override {
    if (!matrices_) Refuse("getValueMatrixInMode");
    const bool calculated = mode == ods::CALCULATED;
    if (enter_(kWho, "getValueMatrixInMode", ShowId(elem) + (calculated ? ", CALCULATED" : ", STORAGE")))
      return ods::ValueMatrix::_nil();
    CORBA::Object_var matrix = matrices_(Ll(elem.aid), Ll(elem.iid), calculated);
    return ods::ValueMatrix::_narrow(matrix);
  }

 private:
  static constexpr const char *kWho = "ApplElemAccess";
  static std::string ShowId(const ods::ElemId &elem) {
    return std::to_string(Ll(elem.aid)) + ":" + std::to_string(Ll(elem.iid));
  }
  // The call is recorded first, so a refused operation still appears in the call log.
  [[noreturn]] void Refuse(const char *op) {
    enter_(kWho, op, "");
    throw ods::AoException(ods::AO_NOT_IMPLEMENTED, ods::ERROR, 0,
                           (std::string(op) + " is not served by the test server").c_str());
  }

  const Model &model_;
  QueryEngine engine_;
  EnterCall enter_;
  std::string anomaly_;
  MatrixSource matrices_;
  InstanceWrites writes_;
  RelatedSource related_;
};

}  // namespace

bool KnownAnomaly(const std::string &anomaly) {
  // An empty name means no anomaly, and getInstances then returns the engine's result unchanged.
  if (anomaly.empty()) return true;
  for (const char *known : kAnomalies) {
    if (anomaly == known) return true;
  }
  return false;
}

CORBA::Object_ptr MakeApplElemAccess(PortableServer::POA_ptr poa, const Model &model, const Rows &rows, EnterCall enter,
                                     const std::string &anomaly, MatrixSource matrices, InstanceWrites writes,
                                     RelatedSource related) {
  auto *servant = new AccessServant(model, rows, std::move(enter), anomaly, std::move(matrices), std::move(writes),
                                    std::move(related));
  PortableServer::ObjectId_var id = poa->activate_object(servant);
  // activate_object took its own reference, so dropping ours leaves the servant alive for as long
  // as the POA keeps it.
  servant->_remove_ref();  // the POA owns it now
  return poa->id_to_reference(id);
}

}  // namespace odsserver
