// testing/odsserver/Structure.h - the object view of the test server's
// model: ApplicationStructure, ApplicationElement, ApplicationAttribute,
// ApplicationRelation, the base element, attribute and relation, and the
// enumeration definitions, served over the same fixture as the structure
// value, so both views describe one model.
//
// Every object is made on first use and kept, so asking twice gives the
// same reference. Calls are recorded under the object's name:
// "ApplicationElement[Project]::getName()",
// "ApplicationAttribute[Project.Name]::getDataType()",
// "ApplicationRelation[Step.project]::getElem2()", "BaseElement[Project]",
// "BaseAttribute[Project.Name]", "BaseRelation[Step.project]",
// "EnumerationDefinition[colour]".
//
// An element with an empty base name has no base element; a relation whose
// second element is not in the model answers nil from getElem2. An element's
// getInstanceById answers an instance of that id, which knows its element
// and id ("InstanceElement[Step:7]"); instances of members are related by
// createRelation and answer getRelatedInstances with those.
//
// Members (Members.h) give elements instances with values: getInstances("*")
// lists an element's members in id order, and a member's getValue and
// getValueSeq answer its values; names are looked up without regard to
// ASCII case and answered as the members text spells them. setValueSeq,
// removeInstance and createRelation change them under the transaction
// rules of Transactions.h, for the session whose view the object belongs to.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Members.h"
#include "testing/odsserver/Model.h"
#include "testing/odsserver/Transactions.h"

namespace odsserver {

// Records one call and applies its programmed failure; true when the call
// is to answer nil.
using EnterCall = std::function<bool(const std::string &who, const std::string &op, const std::string &args)>;

class ObjectView {
 public:
  ObjectView(const Model &model, PortableServer::POA_ptr poa, EnterCall enter);
  ObjectView(const ObjectView &) = delete;
  ObjectView &operator=(const ObjectView &) = delete;

  // The ApplicationStructure object (owned by the caller).
  CORBA::Object_ptr Structure();

  // Made once per key and kept; the answer is a new reference.
  CORBA::Object_ptr Element(size_t index);
  CORBA::Object_ptr ElementByAid(int64_t aid);  // nil when no element has it
  CORBA::Object_ptr Attribute(size_t element, size_t attribute);
  CORBA::Object_ptr Relation(size_t index);
  CORBA::Object_ptr BaseElement(size_t element);
  CORBA::Object_ptr BaseAttribute(size_t element, size_t attribute);
  CORBA::Object_ptr BaseRelation(size_t relation);
  CORBA::Object_ptr Enumeration(size_t index);
  // An instance of the element with the id (the view keeps no instance data).
  CORBA::Object_ptr Instance(size_t element, int64_t id);
  // Objects made per call (iterators), deactivated by their destroy.
  CORBA::Object_ptr Activate(PortableServer::Servant servant, PortableServer::ObjectId_var &id);
  void Deactivate(const PortableServer::ObjectId &id);
  // The record name of a relation or instance object of this view, "?" for another.
  std::string Who(CORBA::Object_ptr relation);

  // Instances with data of their own (files, values, matrices) come from
  // elsewhere: `make` answers their servant or null for a plain instance;
  // `path` finds the element index and id of an ASAM path.
  using InstanceMaker = std::function<PortableServer::Servant(size_t element, int64_t id)>;
  using PathFinder = std::function<bool(const std::string &path, size_t &element, int64_t &id)>;
  void SetInstanceSource(InstanceMaker make, PathFinder path) {
    makeInstance_ = std::move(make);
    findPath_ = std::move(path);
  }
  bool FindPath(const std::string &path, size_t &element, int64_t &id) const {
    return findPath_ && findPath_(path, element, id);
  }

  const Model &model() const { return model_; }
  // A view of the same model and instance data for one session: objects of
  // its own, so every call on them reads and changes what that session
  // sees (Transactions.h). Session 0 is this first view's.
  std::unique_ptr<ObjectView> ForSession(int session) const;
  int session() const { return session_; }
  Transactions &transactions() { return *data_; }
  void SetMembers(Members members);
  // Values of instances made by a rule (Measurements.h), asked after the
  // written values and before the members: false when the source has none.
  using ValueSource = std::function<bool(const std::string &element, int64_t id, const std::string &name,
                                         org::asam::ods::NameValueUnit &out)>;
  void SetValueSource(ValueSource source) { valueSource_ = std::move(source); }
  // Copies of what the members hold now (removeInstance changes them).
  std::vector<int64_t> MemberIds(const std::string &element);
  bool MemberValueOf(const std::string &element, int64_t id, const std::string &name, MemberValue &out);
  // The ids a member names under a relation's name (a long or longlong
  // value or sequence of them); false when it names none.
  bool RelatedIds(const std::string &element, int64_t id, const std::string &relation, std::vector<int64_t> &ids);
  // The relation of a relation object of this view, or null.
  const odsserver::Relation *RelationOf(CORBA::Object_ptr relation);
  // False when the element has no such member.
  bool RemoveMember(const std::string &element, int64_t id);
  // A new member with these values; its id follows the highest id the
  // element ever had (a removed member's id is not given again).
  int64_t AddMember(const std::string &element, std::vector<MemberValue> values);
  // A value written by setValueSeq replaces the member's value of that name
  // (a new name is added); false when the element has no such member.
  bool WriteMemberValue(const std::string &element, int64_t id, const std::string &name,
                        const org::asam::ods::TS_Value &value);
  bool WrittenValueOf(const std::string &element, int64_t id, const std::string &name, std::string &spelt,
                      org::asam::ods::TS_Value &out);
  // createRelation: the instance `id` of the relation's first element is
  // related to `target`, and `target` to it over the inverse relation; a
  // side that holds one instance is replaced. False for an unknown member.
  bool Relate(size_t relation, int64_t id, int64_t target);
  std::vector<int64_t> RelatedIds(size_t relation, int64_t id);
  // The relation index or the element index and id of an object of a view.
  bool RelationOf(CORBA::Object_ptr relation, size_t &index);
  bool InstanceOf(CORBA::Object_ptr instance, size_t &element, int64_t &id);
  bool Enter(const std::string &who, const std::string &op, const std::string &args) const {
    return enter_(who, op, args);
  }
  bool SourceValueOf(const std::string &element, int64_t id, const std::string &name,
                     org::asam::ods::NameValueUnit &out) const {
    return valueSource_ && valueSource_(element, id, name, out);
  }

 private:
  CORBA::Object_ptr Keep(const std::string &key, const std::function<PortableServer::Servant()> &make);

  const Model &model_;
  PortableServer::POA_var poa_;
  EnterCall enter_;
  InstanceMaker makeInstance_;
  PathFinder findPath_;
  ValueSource valueSource_;
  std::mutex mutex_;
  std::map<std::string, CORBA::Object_var> objects_;
  std::shared_ptr<Transactions> data_;
  int session_ = 0;
};

// The relationship of a relation as seen from its first element: the
// fixture's own value when it gives one, else FATHER for the n:1 side of a
// father-child relation and CHILD for its other side, INFO_TO for the side
// that points at one element, INFO_FROM for its inverse, INFO_REL when
// both sides are many, SUBTYPE for inheritance.
int32_t RelationshipOf(const Relation &relation);

}  // namespace odsserver
