// testing/odsserver/Structure.cpp - the object view of the fixture model.
#include "testing/odsserver/Structure.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Record.h"
#include "testing/odsserver/Values.h"

namespace ods = org::asam::ods;

namespace odsserver {
namespace {

// The 64-bit id is split through unsigned types so the shift is defined for negative ids.
// 0x100000002 gives high 1 and low 2; -1 gives high -1 and low -1.
ods::T_LONGLONG StructureId(int64_t v) {
  ods::T_LONGLONG id;
  id.high = static_cast<CORBA::Long>(static_cast<uint64_t>(v) >> 32);
  id.low = static_cast<CORBA::Long>(static_cast<uint32_t>(v));
  return id;
}

int64_t Value(const ods::T_LONGLONG &id) {
  // The low half is widened as unsigned 32 bits so a negative low cannot sign-fill the high half.
  // High 1 and low -1 give 0x1FFFFFFFF.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(id.high)) << 32) |
                              static_cast<uint32_t>(id.low));
}

ods::AoException StructureAo(ods::ErrorCode code, const std::string &reason) {
  // Severity ERROR and minor code 0; only the code and reason vary.
  return ods::AoException(code, ods::ERROR, 0, reason.c_str());
}

[[noreturn]] void StructureNotHere(const char *op) {
  throw StructureAo(ods::AO_NOT_IMPLEMENTED, std::string(op) + " is not served by the test server");
}

// ODS name patterns: '*' any run, '?' one character; case matters.
bool Matches(const char *pattern, const char *text) {
  // Recursive match: '*' first tries matching nothing, then eats one text character at a time.
  // "A*e" matches "Ae" and "Abe"; "?x" matches "ax" but not "x".
  if (!*pattern) return !*text;
  if (*pattern == '*') return Matches(pattern + 1, text) || (*text && Matches(pattern, text + 1));
  if (!*text) return false;
  return (*pattern == '?' || *pattern == *text) && Matches(pattern + 1, text + 1);
}

template <class T>
typename T::_ptr_type Narrowed(CORBA::Object_ptr object) {
  // The _var takes over the reference the view returns and releases it on return, while _narrow
  // hands the caller a reference of its own.
  CORBA::Object_var held = object;
  return T::_narrow(held);
}

// i is a position in the model's element list, not an aid.
const Element &ElementAt(const ObjectView &v, size_t i) { return v.model().elements[i]; }

class BaseElementServant : public POA_org::asam::ods::BaseElement {
 public:
  // who_ is how the record and object-scoped failure rules name this object.
  BaseElementServant(ObjectView &v, size_t e) : v_(v), e_(e), who_("BaseElement[" + ElementAt(v, e).name + "]") {}
  char *getType() override {
    v_.Enter(who_, "getType", "");
    return CORBA::string_dup(ElementAt(v_, e_).baseName.c_str());
  }

 private:
  ObjectView &v_;
  size_t e_;
  std::string who_;
};

class BaseAttributeServant : public POA_org::asam::ods::BaseAttribute {
 public:
  BaseAttributeServant(ObjectView &v, size_t e, size_t a)
      : v_(v), name_(ElementAt(v, e).attributes[a].baseName),
        who_("BaseAttribute[" + ElementAt(v, e).name + "." + ElementAt(v, e).attributes[a].name + "]") {}
  char *getName() override {
    v_.Enter(who_, "getName", "");
    return CORBA::string_dup(name_.c_str());
  }

 private:
  ObjectView &v_;
  std::string name_;
  std::string who_;
};

std::string RelationWho(const ObjectView &v, const Relation &r) {
  // The owner is the element whose aid is elem1, so the result reads like "Test.parent"; "?" when
  // no element has that aid.
  std::string owner = "?";
  for (const Element &e : v.model().elements) {
    if (e.aid == r.elem1) {
      owner = e.name;
      break;
    }
  }
  return owner + "." + r.name;
}

class BaseRelationServant : public POA_org::asam::ods::BaseRelation {
 public:
  BaseRelationServant(ObjectView &v, size_t r)
      : v_(v), name_(v.model().relations[r].baseName),
        who_("BaseRelation[" + RelationWho(v, v.model().relations[r]) + "]") {}
  char *getRelationName() override {
    v_.Enter(who_, "getRelationName", "");
    return CORBA::string_dup(name_.c_str());
  }

 private:
  ObjectView &v_;
  std::string name_;
  std::string who_;
};

class EnumerationServant : public POA_org::asam::ods::EnumerationDefinition {
 public:
  EnumerationServant(ObjectView &v, size_t i)
      : v_(v), e_(v.model().enumerations[i]), who_("EnumerationDefinition[" + e_.name + "]") {}
  ods::NameSequence *listItemNames() override {
    v_.Enter(who_, "listItemNames", "");
    auto *out = new ods::NameSequence;
    out->length(static_cast<CORBA::ULong>(e_.items.size()));
    for (CORBA::ULong i = 0; i < e_.items.size(); ++i) (*out)[i] = e_.items[i].c_str();
    return out;
  }
  ods::T_LONG getItem(const char *itemName) override {
    v_.Enter(who_, "getItem", Quote(itemName));
    for (size_t i = 0; i < e_.items.size(); ++i) {
      // An item's position in the list is its value.
      if (e_.items[i] == itemName) return static_cast<ods::T_LONG>(i);
    }
    throw StructureAo(ods::AO_NOT_FOUND, std::string("no item ") + itemName);
  }
  char *getName() override {
    v_.Enter(who_, "getName", "");
    return CORBA::string_dup(e_.name.c_str());
  }

 private:
  ObjectView &v_;
  const Enumeration &e_;
  std::string who_;
};

class AttributeServant : public POA_org::asam::ods::ApplicationAttribute {
 public:
  AttributeServant(ObjectView &v, size_t e, size_t a)
      : v_(v), e_(e), a_(a),
        who_("ApplicationAttribute[" + ElementAt(v, e).name + "." + ElementAt(v, e).attributes[a].name + "]") {}
  ods::BaseAttribute_ptr getBaseAttribute() override {
    // Nil is answered both for a programmed nil and for an attribute without a base name.
    if (v_.Enter(who_, "getBaseAttribute", "") || Attr().baseName.empty()) return ods::BaseAttribute::_nil();
    return Narrowed<ods::BaseAttribute>(v_.BaseAttribute(e_, a_));
  }
  ods::DataType getDataType() override {
    v_.Enter(who_, "getDataType", "");
    return static_cast<ods::DataType>(Attr().dataType);
  }
  char *getName() override {
    v_.Enter(who_, "getName", "");
    return CORBA::string_dup(Attr().name.c_str());
  }
  ods::EnumerationDefinition_ptr getEnumerationDefinition() override {
    if (v_.Enter(who_, "getEnumerationDefinition", "")) return ods::EnumerationDefinition::_nil();
    const Model &m = v_.model();
    for (const EnumAttribute &ea : m.enumAttributes) {
      // The enumeration is found through the enumAttributes entry for this element's aid and
      // attribute name. An entry naming an unknown enumeration falls through to
      // AO_INVALID_DATATYPE.
      if (ea.aid != ElementAt(v_, e_).aid || ea.attribute != Attr().name) continue;
      for (size_t i = 0; i < m.enumerations.size(); ++i) {
        if (m.enumerations[i].name == ea.enumeration) return Narrowed<ods::EnumerationDefinition>(v_.Enumeration(i));
      }
    }
    throw StructureAo(ods::AO_INVALID_DATATYPE, "attribute " + Attr().name + " has no enumeration");
  }

 private:
  const odsserver::Attribute &Attr() const { return ElementAt(v_, e_).attributes[a_]; }
  ObjectView &v_;
  size_t e_, a_;
  std::string who_;
};

class RelationServant : public POA_org::asam::ods::ApplicationRelation {
 public:
  const std::string &Who() const { return who_; }
  // Index is how ObjectView maps a received relation reference back to the model.
  size_t Index() const { return index_; }
  RelationServant(ObjectView &v, size_t r)
      : v_(v), r_(v.model().relations[r]), index_(r), who_("ApplicationRelation[" + RelationWho(v, r_) + "]") {}
  ods::BaseRelation_ptr getBaseRelation() override {
    if (v_.Enter(who_, "getBaseRelation", "") || r_.baseName.empty()) return ods::BaseRelation::_nil();
    return Narrowed<ods::BaseRelation>(v_.BaseRelation(index_));
  }
  ods::ApplicationElement_ptr getElem2() override {
    if (v_.Enter(who_, "getElem2", "")) return ods::ApplicationElement::_nil();
    return Narrowed<ods::ApplicationElement>(v_.ElementByAid(r_.elem2));
  }
  ods::RelationRange getInverseRelationRange() override {
    v_.Enter(who_, "getInverseRelationRange", "");
    return ods::RelationRange{r_.inverseMin, r_.inverseMax};
  }
  char *getRelationName() override {
    v_.Enter(who_, "getRelationName", "");
    return CORBA::string_dup(r_.name.c_str());
  }
  ods::RelationRange getRelationRange() override {
    v_.Enter(who_, "getRelationRange", "");
    return ods::RelationRange{r_.min, r_.max};
  }
  ods::Relationship getRelationship() override {
    v_.Enter(who_, "getRelationship", "");
    // RelationshipOf derives the value when the model gives none.
    return static_cast<ods::Relationship>(RelationshipOf(r_));
  }
  ods::RelationType getRelationType() override {
    v_.Enter(who_, "getRelationType", "");
    return static_cast<ods::RelationType>(r_.type);
  }
  char *getInverseRelationName() override {
    v_.Enter(who_, "getInverseRelationName", "");
    return CORBA::string_dup(r_.inverseName.c_str());
  }

 private:
  ObjectView &v_;
  const odsserver::Relation &r_;
  size_t index_;
  std::string who_;
};

// An iterator over instances of one element of the view.
class EmptyInstanceIterator : public POA_org::asam::ods::InstanceElementIterator {
 public:
  EmptyInstanceIterator(ObjectView &v, std::string who, size_t e = 0, std::vector<int64_t> ids = {})
      : v_(v), who_(std::move(who)), e_(e), ids_(std::move(ids)) {}
  // Set right after activation, so destroy can deactivate exactly this iterator.
  void SetId(const PortableServer::ObjectId &id) { id_ = id; }
  void destroy() override {
    v_.Enter(who_, "destroy", "");
    v_.Deactivate(id_);
  }
  ods::T_LONG getCount() override {
    v_.Enter(who_, "getCount", "");
    return ods::T_LONG(ids_.size());
  }
  ods::InstanceElementSequence *nextN(ods::T_LONG how_many) override {
    // A programmed nil answers one element fewer than asked: a short answer.
    const bool shortAnswer = v_.Enter(who_, "nextN", std::to_string(how_many));
    auto *out = new ods::InstanceElementSequence;
    // n is clamped to what is left and to zero for a negative ask. With 5 ids, next_ 3 and
    // how_many 10, n is 2, or 1 under a programmed nil.
    size_t n = how_many < 0 ? 0 : std::min(ids_.size() - next_, size_t(how_many));
    if (shortAnswer && n > 0) --n;
    out->length(CORBA::ULong(n));
    for (size_t i = 0; i < n; ++i) {
      (*out)[CORBA::ULong(i)] = Narrowed<ods::InstanceElement>(v_.Instance(e_, ids_[next_ + i]));
    }
    // next_ advances only by what was answered, so a shortened answer leaves the held-back id for
    // the next call.
    next_ += n;
    return out;
  }

 private:
  ObjectView &v_;
  std::string who_;
  PortableServer::ObjectId id_;
  size_t e_;
  std::vector<int64_t> ids_;
  size_t next_ = 0;
};

bool SameNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The unsigned char cast keeps tolower defined for bytes above 127. Only ASCII letters are
    // folded.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// An instance known by its element and id only; related instances are asked
// for through a relation object, which the record names.
class InstanceServant : public POA_org::asam::ods::InstanceElement {
 public:
  InstanceServant(ObjectView &v, size_t e, int64_t id)
      : v_(v), e_(e), id_(id), who_("InstanceElement[" + ElementAt(v, e).name + ":" + std::to_string(id) + "]") {}
  const std::string &Who() const { return who_; }
  size_t ElementIndex() const { return e_; }
  int64_t InstanceId() const { return id_; }
  void createRelation(ods::ApplicationRelation_ptr applRel, ods::InstanceElement_ptr instElem) override {
    v_.Enter(who_, "createRelation", v_.Who(applRel) + ", " + v_.Who(instElem));
    size_t relation = 0, targetElement = 0;
    int64_t target = 0;
    // The relation must start at this instance's element; a relation reference from another
    // element is AO_INVALID_RELATION.
    if (!v_.RelationOf(applRel, relation) || v_.model().relations[relation].elem1 != ElementAt(v_, e_).aid)
      throw StructureAo(ods::AO_INVALID_RELATION, "no relation of " + ElementAt(v_, e_).name);
    // Instances with content of their own or that the members text does not
    // list are known by element and id only: nothing to relate.
    if (!v_.InstanceOf(instElem, targetElement, target)) return;
    if (ElementAt(v_, targetElement).aid != v_.model().relations[relation].elem2)
      throw StructureAo(ods::AO_INVALID_ELEMENT, "no instance of the relation's other element");
    // Relate links both sides at once, so the inverse relation sees the new link too.
    v_.Relate(relation, id_, target);
  }
  ods::ApplicationElement_ptr getApplicationElement() override {
    if (v_.Enter(who_, "getApplicationElement", "")) return ods::ApplicationElement::_nil();
    return Narrowed<ods::ApplicationElement>(v_.Element(e_));
  }
  ods::T_LONGLONG getId() override {
    v_.Enter(who_, "getId", "");
    return StructureId(id_);
  }
  ods::InstanceElementIterator_ptr getRelatedInstances(ods::ApplicationRelation_ptr applRel,
                                                       const char *iePattern) override {
    if (v_.Enter(who_, "getRelatedInstances", v_.Who(applRel) + ", " + Quote(iePattern)))
      return ods::InstanceElementIterator::_nil();
    // Members that name related ids under the relation's name have them, and
    // so have the instances createRelation related; with a pattern other
    // than "*" those whose "Name" matches it.
    std::vector<int64_t> ids;
    size_t target = 0, relation = 0;
    if (v_.RelationOf(applRel, relation)) {
      const odsserver::Relation &r = v_.model().relations[relation];
      const auto &elements = v_.model().elements;
      while (target < elements.size() && elements[target].aid != r.elem2) ++target;
      std::vector<int64_t> related;
      if (target == elements.size()) {
        target = 0;
      } else {
        // The member text's list under the relation name comes first; a value that is not an id
        // list counts as none. Links made by createRelation are then appended in their order,
        // skipping ids already listed.
        if (!v_.RelatedIds(ElementAt(v_, e_).name, id_, r.name, related)) related.clear();
        for (int64_t made : v_.RelatedIds(relation, id_)) {
          if (std::find(related.begin(), related.end(), made) == related.end()) related.push_back(made);
        }
      }
      for (int64_t one : related) {
        MemberValue name;
        // With a pattern other than "*", related instances without a "Name" member drop out.
        if (std::string(iePattern) == "*" ||
            (v_.MemberValueOf(elements[target].name, one, "Name", name) && Matches(iePattern, name.text.c_str())))
          ids.push_back(one);
      }
    }
    // Each call activates a fresh iterator that is not kept in the view's object map; only its own
    // destroy deactivates it.
    auto *it = new EmptyInstanceIterator(v_, who_ + "Iterator", target, std::move(ids));
    PortableServer::ObjectId_var id;
    CORBA::Object_var obj = v_.Activate(it, id);
    it->SetId(id.in());
    return ods::InstanceElementIterator::_narrow(obj);
  }
  ods::NameValueUnit *getValue(const char *attrName) override {
    v_.Enter(who_, "getValue", Quote(attrName));
    auto *unit = new ods::NameValueUnit;
    // The unit is freed before throwing, because the caller never receives it.
    if (!Find(attrName, *unit)) {
      delete unit;
      throw StructureAo(ods::AO_NOT_FOUND, std::string("no value ") + attrName);
    }
    return unit;
  }
  void setValue(const ods::NameValueUnit &) override {
    v_.Enter(who_, "setValue", "");
    StructureNotHere("setValue");
  }
  void setValueSeq(const ods::NameValueUnitSequence &values) override {
    std::string shown;
    for (CORBA::ULong i = 0; i < values.length(); ++i)
      shown += (i ? ", " : "") + Quote(values[i].valName.in()) + " " + ShowValue(values[i].value);
    v_.Enter(who_, "setValueSeq", shown);
    // Each value is written on its own; when the instance is unknown, the very first write throws.
    for (CORBA::ULong i = 0; i < values.length(); ++i) {
      if (!v_.WriteMemberValue(ElementAt(v_, e_).name, id_, values[i].valName.in(), values[i].value))
        throw StructureAo(ods::AO_NOT_FOUND, "no instance " + std::to_string(id_));
    }
  }
  ods::NameValueUnitSequence *getValueSeq(const ods::NameSequence &attrNames) override {
    std::string shown;
    for (CORBA::ULong i = 0; i < attrNames.length(); ++i) shown += (i ? ", " : "") + Quote(attrNames[i].in());
    v_.Enter(who_, "getValueSeq", shown);
    // Filled in place: a column of millions of values is made once, not
    // copied again into the answer.
    auto *out = new ods::NameValueUnitSequence(attrNames.length());
    for (CORBA::ULong i = 0; i < attrNames.length(); ++i) {
      const CORBA::ULong n = out->length();
      out->length(n + 1);
      // The slot is added, then taken back when the name is unknown, so unknown names are left out
      // of the answer instead of failing the call.
      if (!Find(attrNames[i].in(), (*out)[n])) out->length(n);
    }
    return out;
  }
  void destroy() override { v_.Enter(who_, "destroy", ""); }
  ods::ODSFile_ptr upcastODSFile() override {
    v_.Enter(who_, "upcastODSFile", "");
    StructureNotHere("upcastODSFile");
  }

 private:
  // A written value first, then the members text's.
  bool Find(const std::string &name, ods::NameValueUnit &out) const {
    std::string spelt;
    ods::TS_Value written;
    // A written value is answered under the spelling it was written with, not the spelling asked
    // for.
    if (v_.WrittenValueOf(ElementAt(v_, e_).name, id_, name, spelt, written)) {
      out.valName = CORBA::string_dup(spelt.c_str());
      out.value = written;
      out.unit = CORBA::string_dup("");
      return true;
    }
    // SourceValueOf is tried before the member text, so a value source overrides the members for
    // the same name.
    if (v_.SourceValueOf(ElementAt(v_, e_).name, id_, name, out)) return true;
    MemberValue found;
    if (!v_.MemberValueOf(ElementAt(v_, e_).name, id_, name, found)) return false;
    out = Unit(found);
    return true;
  }
  static ods::NameValueUnit Unit(const MemberValue &value) {
    ods::NameValueUnit unit;
    unit.valName = CORBA::string_dup(value.attribute.c_str());
    // MakeValue builds the typed value from the member's type name and text.
    unit.value = MakeValue(value.type, value.text);
    unit.unit = CORBA::string_dup("");
    return unit;
  }

  ObjectView &v_;
  size_t e_;
  int64_t id_;
  std::string who_;
};

class ElementServant : public POA_org::asam::ods::ApplicationElement {
 public:
  ElementServant(ObjectView &v, size_t e) : v_(v), e_(e), who_("ApplicationElement[" + ElementAt(v, e).name + "]") {}
  // A new member named by the element's "name" attribute.
  ods::InstanceElement_ptr createInstance(const char *ieName) override {
    if (v_.Enter(who_, "createInstance", Quote(ieName))) return ods::InstanceElement::_nil();
    std::vector<MemberValue> values;
    for (const odsserver::Attribute &a : Elem().attributes) {
      // Every attribute whose base name is "name" in any case gets ieName as a string. An element
      // without one gets a member with no values.
      if (SameNoCase(a.baseName, "name")) values.push_back({a.name, "string", ieName});
    }
    // AddMember hands back the new id, so the returned reference names the new member.
    return Narrowed<ods::InstanceElement>(v_.Instance(e_, v_.AddMember(Elem().name, std::move(values))));
  }
  ods::ApplicationRelationSequence *getAllRelations() override {
    v_.Enter(who_, "getAllRelations", "");
    auto *out = new ods::ApplicationRelationSequence;
    const auto &relations = v_.model().relations;
    for (size_t i = 0; i < relations.size(); ++i) {
      // Only relations leaving this element count. This call has no nil answer, so its Enter
      // result is not used.
      if (relations[i].elem1 != Elem().aid) continue;
      const CORBA::ULong n = out->length();
      out->length(n + 1);
      (*out)[n] = Narrowed<ods::ApplicationRelation>(v_.Relation(i));
    }
    return out;
  }
  ods::ApplicationAttribute_ptr getAttributeByName(const char *aaName) override {
    if (v_.Enter(who_, "getAttributeByName", Quote(aaName))) return ods::ApplicationAttribute::_nil();
    for (size_t a = 0; a < Elem().attributes.size(); ++a) {
      if (Elem().attributes[a].name == aaName) return Narrowed<ods::ApplicationAttribute>(v_.Attribute(e_, a));
    }
    throw StructureAo(ods::AO_NOT_FOUND, std::string("no attribute ") + aaName);
  }
  ods::ApplicationAttributeSequence *getAttributes(const char *aaPattern) override {
    v_.Enter(who_, "getAttributes", Quote(aaPattern));
    auto *out = new ods::ApplicationAttributeSequence;
    for (size_t a = 0; a < Elem().attributes.size(); ++a) {
      if (!Matches(aaPattern, Elem().attributes[a].name.c_str())) continue;
      const CORBA::ULong n = out->length();
      out->length(n + 1);
      (*out)[n] = Narrowed<ods::ApplicationAttribute>(v_.Attribute(e_, a));
    }
    return out;
  }
  ods::BaseElement_ptr getBaseElement() override {
    if (v_.Enter(who_, "getBaseElement", "") || Elem().baseName.empty()) return ods::BaseElement::_nil();
    return Narrowed<ods::BaseElement>(v_.BaseElement(e_));
  }
  ods::T_LONGLONG getId() override {
    v_.Enter(who_, "getId", "");
    return StructureId(Elem().aid);
  }
  ods::InstanceElement_ptr getInstanceById(const ods::T_LONGLONG &ieId) override {
    if (v_.Enter(who_, "getInstanceById", std::to_string(Value(ieId)))) return ods::InstanceElement::_nil();
    // No check is made that the id is a member; a reference is made for any id.
    return Narrowed<ods::InstanceElement>(v_.Instance(e_, Value(ieId)));
  }
  ods::InstanceElementIterator_ptr getInstances(const char *iePattern) override {
    if (v_.Enter(who_, "getInstances", Quote(iePattern))) return ods::InstanceElementIterator::_nil();
    // Only "*" is served; the iterator lists the member ids at this moment.
    if (std::string(iePattern) != "*") StructureNotHere("getInstances with a pattern");
    auto *it = new EmptyInstanceIterator(v_, who_ + "Iterator", e_, v_.MemberIds(Elem().name));
    PortableServer::ObjectId_var id;
    CORBA::Object_var obj = v_.Activate(it, id);
    it->SetId(id.in());
    return ods::InstanceElementIterator::_narrow(obj);
  }
  char *getName() override {
    v_.Enter(who_, "getName", "");
    return CORBA::string_dup(Elem().name.c_str());
  }
  void removeInstance(const ods::T_LONGLONG &ieId, CORBA::Boolean recursive) override {
    // The recursive flag appears only in the record; removal is the same either way.
    v_.Enter(who_, "removeInstance", std::to_string(Value(ieId)) + ", " + (recursive ? "true" : "false"));
    if (!v_.RemoveMember(Elem().name, Value(ieId)))
      throw StructureAo(ods::AO_NOT_FOUND, "no instance " + std::to_string(Value(ieId)) + " of " + Elem().name);
  }

 private:
  const odsserver::Element &Elem() const { return ElementAt(v_, e_); }
  ObjectView &v_;
  size_t e_;
  std::string who_;
};

class StructureServant : public POA_org::asam::ods::ApplicationStructure {
 public:
  explicit StructureServant(ObjectView &v) : v_(v) {}
  ods::ApplicationElement_ptr getElementById(const ods::T_LONGLONG &aeId) override {
    if (v_.Enter(kWho, "getElementById", std::to_string(Value(aeId)))) return ods::ApplicationElement::_nil();
    ods::ApplicationElement_ptr found = Narrowed<ods::ApplicationElement>(v_.ElementByAid(Value(aeId)));
    // ElementByAid answers nil for an unknown aid, and a nil narrows to nil, which becomes
    // AO_NOT_FOUND here.
    if (CORBA::is_nil(found)) throw StructureAo(ods::AO_NOT_FOUND, "no element " + std::to_string(Value(aeId)));
    return found;
  }
  ods::ApplicationElement_ptr getElementByName(const char *aeName) override {
    if (v_.Enter(kWho, "getElementByName", Quote(aeName))) return ods::ApplicationElement::_nil();
    const auto &elements = v_.model().elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].name == aeName) return Narrowed<ods::ApplicationElement>(v_.Element(i));
    }
    throw StructureAo(ods::AO_NOT_FOUND, std::string("no element ") + aeName);
  }
  ods::ApplicationElementSequence *getElements(const char *aePattern) override {
    v_.Enter(kWho, "getElements", Quote(aePattern));
    auto *out = new ods::ApplicationElementSequence;
    const auto &elements = v_.model().elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      if (!Matches(aePattern, elements[i].name.c_str())) continue;
      const CORBA::ULong n = out->length();
      out->length(n + 1);
      (*out)[n] = Narrowed<ods::ApplicationElement>(v_.Element(i));
    }
    return out;
  }
  ods::InstanceElement_ptr getInstanceByAsamPath(const char *asamPath) override {
    if (v_.Enter(kWho, "getInstanceByAsamPath", Quote(asamPath))) return ods::InstanceElement::_nil();
    size_t found = 0;
    int64_t foundId = 0;
    // A FindPath hook, when it finds the path, answers before the built-in parsing.
    if (v_.FindPath(asamPath, found, foundId)) return Narrowed<ods::InstanceElement>(v_.Instance(found, foundId));
    // The last step of the path names the instance: "/[Element]name" with an
    // optional ";version", found among the element's members by "Name".
    const std::string path = asamPath;
    const size_t open = path.rfind("/[");
    const size_t close = open == std::string::npos ? std::string::npos : path.find(']', open);
    if (close == std::string::npos) throw StructureAo(ods::AO_BAD_PARAMETER, "no ASAM path: " + path);
    const std::string element = path.substr(open + 2, close - open - 2);
    // For "/[Project]P1/[Test]T1;2", the last "/[" gives element "Test" and name "T1". Without
    // ';', find returns npos and substr runs to the end, so "/[Test]T1" also gives "T1".
    const std::string name = path.substr(close + 1, path.find(';', close) - close - 1);
    const auto &elements = v_.model().elements;
    for (size_t e = 0; e < elements.size(); ++e) {
      if (elements[e].name != element) continue;
      // Only the first matching member of the first element with that name is answered.
      for (int64_t id : v_.MemberIds(element)) {
        MemberValue value;
        if (v_.MemberValueOf(element, id, "Name", value) && value.text == name)
          return Narrowed<ods::InstanceElement>(v_.Instance(e, id));
      }
    }
    throw StructureAo(ods::AO_NOT_FOUND, "no instance at " + path);
  }

 private:
  static constexpr const char *kWho = "ApplicationStructure";
  ObjectView &v_;
};

}  // namespace

int32_t RelationshipOf(const Relation &r) {
  // An explicit relationship of 0 or more wins. Otherwise, type 1 with max -1 and inverseMax 1
  // gives 3 (INFO_FROM), and type 0 with max 1 gives 0 (FATHER).
  if (r.relationship >= 0) return r.relationship;
  if (r.type == 2) return 6;                   // SUBTYPE
  if (r.type == 0) return r.max == -1 ? 1 : 0;  // CHILD : FATHER
  if (r.max != -1) return 2;                   // INFO_TO
  return r.inverseMax == -1 ? 4 : 3;           // INFO_REL : INFO_FROM
}

void ObjectView::SetMembers(Members members) {
  InstanceData data;
  // Only members are given; written values and related links start empty in the data handed to
  // Load.
  data.members = std::move(members);
  data_->Load(std::move(data));
}

std::vector<int64_t> ObjectView::MemberIds(const std::string &element) {
  std::vector<int64_t> ids;
  // Reads go through this view's session.
  data_->Read(session_, [&](const InstanceData &d) {
    auto found = d.members.find(element);
    if (found == d.members.end()) return;
    for (const auto &entry : found->second) ids.push_back(entry.first);
  });
  return ids;
}

bool ObjectView::RelatedIds(const std::string &element, int64_t id, const std::string &relation,
                            std::vector<int64_t> &ids) {
  MemberValue value;
  if (!MemberValueOf(element, id, relation, value)) return false;
  // Only integer member types can hold related ids.
  if (value.type != "long" && value.type != "longlong" && value.type != "ds_long" && value.type != "ds_longlong")
    return false;
  ids.clear();
  // "~" gives an empty list and true. "3;7" gives {3, 7}, while "3;;7" or "4;x" gives false.
  std::stringstream items(value.text == "~" ? "" : value.text);
  for (std::string item; std::getline(items, item, ';');) {
    char *end = nullptr;
    const long long number = std::strtoll(item.c_str(), &end, 10);
    if (item.empty() || *end) return false;  // not an id list
    ids.push_back(number);
  }
  return true;
}

const odsserver::Relation *ObjectView::RelationOf(CORBA::Object_ptr relation) {
  if (CORBA::is_nil(relation)) return nullptr;
  try {
    // reference_to_servant adds a reference to the servant, which is released before returning.
    // References not served by this POA raise, and give nullptr.
    PortableServer::Servant servant = poa_->reference_to_servant(relation);
    const odsserver::Relation *found = nullptr;
    if (auto *r = dynamic_cast<RelationServant *>(servant)) found = &model_.relations[r->Index()];
    servant->_remove_ref();
    return found;
  } catch (const CORBA::Exception &) {
    return nullptr;
  }
}

bool ObjectView::MemberValueOf(const std::string &element, int64_t id, const std::string &name, MemberValue &out) {
  bool found = false;
  data_->Read(session_, [&](const InstanceData &d) {
    auto e = d.members.find(element);
    if (e == d.members.end()) return;
    auto instance = e->second.find(id);
    if (instance == e->second.end()) return;
    for (const MemberValue &value : instance->second) {
      // The attribute name matches in any case; the first matching value wins.
      if (SameNoCase(value.attribute, name)) {
        out = value;
        found = true;
        return;
      }
    }
  });
  return found;
}

bool ObjectView::WriteMemberValue(const std::string &element, int64_t id, const std::string &name,
                                  const ods::TS_Value &value) {
  // The lambda captures by value, since the commit replays it after this call has returned.
  return data_->Write(session_, [element, id, name, value](InstanceData &d) {
    auto found = d.members.find(element);
    // Values are written only for ids that are members of the element; otherwise the result is
    // false.
    if (found == d.members.end() || !found->second.count(id)) return false;
    auto &values = d.written[element][id];
    // An earlier value whose name differs only in case is dropped, so one value per name remains,
    // under the latest spelling.
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (SameNoCase(it->first, name)) {
        values.erase(it);
        break;
      }
    }
    values[name] = value;
    return true;
  });
}

bool ObjectView::WrittenValueOf(const std::string &element, int64_t id, const std::string &name, std::string &spelt,
                                ods::TS_Value &out) {
  bool found = false;
  data_->Read(session_, [&](const InstanceData &d) {
    auto e = d.written.find(element);
    if (e == d.written.end()) return;
    auto i = e->second.find(id);
    if (i == e->second.end()) return;
    for (const auto &[written, value] : i->second) {
      if (SameNoCase(written, name)) {
        spelt = written;
        out = value;
        found = true;
        return;
      }
    }
  });
  return found;
}

bool ObjectView::RemoveMember(const std::string &element, int64_t id) {
  const Model &m = model_;
  int64_t aid = -1;
  for (const odsserver::Element &e : m.elements) {
    // The element's aid is found by name; it stays -1 when no element has the name, and then no
    // relation entries match.
    if (e.name == element) aid = e.aid;
  }
  return data_->Write(session_, [&m, aid, element, id](InstanceData &d) {
    auto found = d.members.find(element);
    if (found == d.members.end() || found->second.erase(id) == 0) return false;
    auto e = d.written.find(element);
    if (e != d.written.end()) e->second.erase(id);
    // Its relations go with it, from both sides.
    for (auto r = d.related.begin(); r != d.related.end();) {
      const odsserver::Relation &relation = m.relations[r->first.first];
      // For example, removing Test 5 erases the (r, 5) lists of relations starting at Test,
      // removes 5 from the lists of relations ending at Test, and drops its written values.
      if (relation.elem2 == aid) std::erase(r->second, id);
      r = relation.elem1 == aid && r->first.second == id ? d.related.erase(r) : std::next(r);
    }
    return true;
  });
}

namespace {

// The index of the relation that leads back from the far side, or npos.
size_t InverseOf(const Model &m, size_t r) {
  const Relation &to = m.relations[r];
  for (size_t i = 0; i < m.relations.size(); ++i) {
    const Relation &back = m.relations[i];
    // The inverse must run between the same two elements the other way and carry the relation's
    // inverse name.
    if (back.elem1 == to.elem2 && back.elem2 == to.elem1 && back.name == to.inverseName) return i;
  }
  return std::string::npos;
}

std::string ElementNameOf(const Model &m, int64_t aid) {
  for (const Element &e : m.elements) {
    if (e.aid == aid) return e.name;
  }
  return {};
}

void Link(InstanceData &d, const Relation &r, size_t index, int64_t from, int64_t to) {
  std::vector<int64_t> &ids = d.related[{index, from}];
  // A side of max 0 or 1 holds at most one id, so a new link replaces the old one; other sides
  // append without duplicates.
  if (r.max != -1 && r.max <= 1) ids.clear();
  if (std::find(ids.begin(), ids.end(), to) == ids.end()) ids.push_back(to);
}

}  // namespace

bool ObjectView::Relate(size_t relation, int64_t id, int64_t target) {
  const Model &m = model_;
  const std::string from = ElementNameOf(m, m.relations[relation].elem1);
  const std::string to = ElementNameOf(m, m.relations[relation].elem2);
  // The inverse is found once, before the transaction, and is captured along with the element
  // names.
  const size_t inverse = InverseOf(m, relation);
  return data_->Write(session_, [&m, relation, inverse, from, to, id, target](InstanceData &d) {
    auto f = d.members.find(from), t = d.members.find(to);
    // Both ids must be members; otherwise nothing changes and the result is false.
    if (f == d.members.end() || !f->second.count(id) || t == d.members.end() || !t->second.count(target)) return false;
    const odsserver::Relation &r = m.relations[relation];
    // A side that holds one instance lets go of the one it held.
    if (r.max != -1 && r.max <= 1 && inverse != std::string::npos) {
      for (int64_t old : d.related[{relation, id}]) {
        if (old != target) std::erase(d.related[{inverse, old}], id);
      }
    }
    Link(d, r, relation, id, target);
    if (inverse != std::string::npos) {
      const odsserver::Relation &back = m.relations[inverse];
      if (back.max != -1 && back.max <= 1) {
        for (int64_t old : d.related[{inverse, target}]) {
          if (old != id) std::erase(d.related[{relation, old}], target);
        }
      }
      Link(d, back, inverse, target, id);
    }
    return true;
  });
}

std::vector<int64_t> ObjectView::RelatedIds(size_t relation, int64_t id) {
  std::vector<int64_t> ids;
  data_->Read(session_, [&](const InstanceData &d) {
    auto found = d.related.find({relation, id});
    // A copy of the list, since the data may change after the read.
    if (found != d.related.end()) ids = found->second;
  });
  return ids;
}

std::unique_ptr<ObjectView> ObjectView::ForSession(int session) const {
  // The new view shares data_ and the hooks but keeps its own object map, so its servants call
  // Enter and read or write under its own session.
  auto view = std::make_unique<ObjectView>(model_, poa_.in(), enter_);
  view->data_ = data_;
  view->session_ = session;
  view->makeInstance_ = makeInstance_;
  view->findPath_ = findPath_;
  view->valueSource_ = valueSource_;
  return view;
}

int64_t ObjectView::AddMember(const std::string &element, std::vector<MemberValue> values) {
  // The id is taken at once, outside the transaction, so a commit replays
  // the member under the id the session was answered.
  const int64_t id = data_->NextId(element);
  data_->Write(session_, [element, id, values](InstanceData &d) {
    d.members[element][id] = values;
    return true;
  });
  return id;
}

ObjectView::ObjectView(const Model &model, PortableServer::POA_ptr poa, EnterCall enter)
    : model_(model), poa_(PortableServer::POA::_duplicate(poa)), enter_(std::move(enter)),
      data_(std::make_shared<Transactions>()) {}

// One reference per key, made on first request under the mutex; later calls return a duplicate the
// caller must release. Keys such as "A2.3" (element 2, attribute 3) or "I1:42" (element 1, id 42)
// tell the kinds apart.
CORBA::Object_ptr ObjectView::Keep(const std::string &key, const std::function<PortableServer::Servant()> &make) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) {
    PortableServer::Servant servant = make();
    PortableServer::ObjectId_var id = poa_->activate_object(servant);
    servant->_remove_ref();  // the POA owns it now
    it = objects_.emplace(key, poa_->id_to_reference(id)).first;
  }
  return CORBA::Object::_duplicate(it->second);
}

CORBA::Object_ptr ObjectView::Structure() {
  return Keep("S", [this] { return new StructureServant(*this); });
}

CORBA::Object_ptr ObjectView::Element(size_t i) {
  return Keep("E" + std::to_string(i), [this, i] { return new ElementServant(*this, i); });
}

CORBA::Object_ptr ObjectView::ElementByAid(int64_t aid) {
  for (size_t i = 0; i < model_.elements.size(); ++i) {
    if (model_.elements[i].aid == aid) return Element(i);
  }
  return CORBA::Object::_nil();
}

CORBA::Object_ptr ObjectView::Attribute(size_t e, size_t a) {
  return Keep("A" + std::to_string(e) + "." + std::to_string(a),
              [this, e, a] { return new AttributeServant(*this, e, a); });
}

CORBA::Object_ptr ObjectView::Relation(size_t r) {
  return Keep("R" + std::to_string(r), [this, r] { return new RelationServant(*this, r); });
}

CORBA::Object_ptr ObjectView::BaseElement(size_t e) {
  return Keep("BE" + std::to_string(e), [this, e] { return new BaseElementServant(*this, e); });
}

CORBA::Object_ptr ObjectView::BaseAttribute(size_t e, size_t a) {
  return Keep("BA" + std::to_string(e) + "." + std::to_string(a),
              [this, e, a] { return new BaseAttributeServant(*this, e, a); });
}

CORBA::Object_ptr ObjectView::BaseRelation(size_t r) {
  return Keep("BR" + std::to_string(r), [this, r] { return new BaseRelationServant(*this, r); });
}

CORBA::Object_ptr ObjectView::Instance(size_t e, int64_t id) {
  return Keep("I" + std::to_string(e) + ":" + std::to_string(id),
              [this, e, id]() -> PortableServer::Servant {
                // The hook may supply its own servant for an instance; a null answer falls back to
                // InstanceServant.
                if (makeInstance_) {
                  if (PortableServer::Servant own = makeInstance_(e, id)) return own;
                }
                return new InstanceServant(*this, e, id);
              });
}

CORBA::Object_ptr ObjectView::Activate(PortableServer::Servant servant, PortableServer::ObjectId_var &id) {
  // Unlike Keep, nothing is cached; the caller owns the returned reference.
  id = poa_->activate_object(servant);
  servant->_remove_ref();  // the POA owns it now
  return poa_->id_to_reference(id);
}

void ObjectView::Deactivate(const PortableServer::ObjectId &id) {
  try {
    // Exceptions are swallowed, so deactivating an id that is not active, such as on a second
    // destroy, is silently ignored.
    poa_->deactivate_object(id);
  } catch (const CORBA::Exception &) {
  }
}

std::string ObjectView::Who(CORBA::Object_ptr relation) {
  if (CORBA::is_nil(relation)) return "nil";
  try {
    PortableServer::Servant servant = poa_->reference_to_servant(relation);
    std::string who = "?";
    // Only relation and instance servants have names; any other object shows as "?".
    if (auto *r = dynamic_cast<RelationServant *>(servant)) who = r->Who();
    if (auto *i = dynamic_cast<InstanceServant *>(servant)) who = i->Who();
    servant->_remove_ref();
    return who;
  } catch (const CORBA::Exception &) {
    return "?";
  }
}

bool ObjectView::RelationOf(CORBA::Object_ptr relation, size_t &index) {
  if (CORBA::is_nil(relation)) return false;
  try {
    // Same lookup as the pointer form, but this one hands back the index.
    PortableServer::Servant servant = poa_->reference_to_servant(relation);
    auto *r = dynamic_cast<RelationServant *>(servant);
    if (r) index = r->Index();
    servant->_remove_ref();
    return r != nullptr;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

bool ObjectView::InstanceOf(CORBA::Object_ptr instance, size_t &element, int64_t &id) {
  if (CORBA::is_nil(instance)) return false;
  try {
    PortableServer::Servant servant = poa_->reference_to_servant(instance);
    // Only InstanceServant objects are recognised; servants made by makeInstance_ give false.
    auto *i = dynamic_cast<InstanceServant *>(servant);
    if (i) {
      element = i->ElementIndex();
      id = i->InstanceId();
    }
    servant->_remove_ref();
    return i != nullptr;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

CORBA::Object_ptr ObjectView::Enumeration(size_t i) {
  return Keep("N" + std::to_string(i), [this, i] { return new EnumerationServant(*this, i); });
}

}  // namespace odsserver
