// testing/odsserver/Access.cpp - the test server's ApplElemAccess.
#include "testing/odsserver/Access.h"

#include <string>

namespace odsserver {

namespace ods = org::asam::ods;

namespace {

class AccessServant : public POA_org::asam::ods::ApplElemAccess {
 public:
  AccessServant(const Model &model, const Rows &rows, EnterCall enter)
      : engine_(model, rows), enter_(std::move(enter)) {}

  ods::ElemResultSetSequence *getInstances(const ods::QueryStructure &aoq, CORBA::Long how_many) override {
    if (enter_(kWho, "getInstances", QueryText(aoq) + ", how_many=" + std::to_string(how_many))) {
      return new ods::ElemResultSetSequence;
    }
    return engine_.GetInstances(aoq, how_many);
  }
  ods::ResultSetExtSequence *getInstancesExt(const ods::QueryStructureExt &aoq, CORBA::Long how_many) override {
    if (enter_(kWho, "getInstancesExt", QueryText(aoq) + ", how_many=" + std::to_string(how_many))) {
      return new ods::ResultSetExtSequence;
    }
    return engine_.GetInstancesExt(aoq, how_many);
  }
  ods::S_LONGLONG *getRelInst(const ods::ElemId &, const char *) override { Refuse("getRelInst"); }
  ods::ElemIdSequence *insertInstances(const ods::AIDNameValueSeqUnitIdSequence &) override {
    Refuse("insertInstances");
  }
  void updateInstances(const ods::AIDNameValueSeqUnitIdSequence &) override { Refuse("updateInstances"); }
  ods::ValueMatrix_ptr getValueMatrix(const ods::ElemId &) override { Refuse("getValueMatrix"); }
  ods::ValueMatrix_ptr getValueMatrixInMode(const ods::ElemId &, ods::ValueMatrixMode) override {
    Refuse("getValueMatrixInMode");
  }

 private:
  static constexpr const char *kWho = "ApplElemAccess";
  [[noreturn]] void Refuse(const char *op) {
    enter_(kWho, op, "");
    throw ods::AoException(ods::AO_NOT_IMPLEMENTED, ods::ERROR, 0,
                           (std::string(op) + " is not served by the test server").c_str());
  }

  QueryEngine engine_;
  EnterCall enter_;
};

}  // namespace

CORBA::Object_ptr MakeApplElemAccess(PortableServer::POA_ptr poa, const Model &model, const Rows &rows, EnterCall enter) {
  auto *servant = new AccessServant(model, rows, std::move(enter));
  PortableServer::ObjectId_var id = poa->activate_object(servant);
  servant->_remove_ref();  // the POA owns it now
  return poa->id_to_reference(id);
}

}  // namespace odsserver
