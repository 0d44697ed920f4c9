// plugins/Zelt5/plugin/data/Zelt5ModelSlow.cpp - the model load element by element.
#include "plugins/Zelt5/plugin/data/internal/Zelt5ModelSlow.h"

#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/internal/Zelt5ModelFast.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace ModelSlow {
namespace {

using qor::kelp::StringBase;
using qor::util::file::log::ILog;
using qor::util::file::log::ILogOut;

constexpr const char *kSlow = "Zelt5ModelSlow";

// Collected while relations are created, and applied in Run only after every element has been
// populated.
struct PendingInverseRelation {
  DataCache::IAttributeDa *relation;
  StringBase targetEntity;
  StringBase inverseName;
};

[[noreturn]] void ThrowAo(ods::ErrorCode code, const char *reason, unsigned line) {
  const std::string text = std::string(reason) + " (" + kSlow + ", " + std::to_string(line) + ")";
  throw ods::AoException(code, ods::ERROR, 0, text.c_str());
}

// A server that answers nil where an object must come back.
template <class Ptr>
void RequireObject(const Ptr &object, unsigned line) {
  // Every nil object from the server becomes an AO_BAD_OPERATION exception that names the calling
  // line, and the enclosing Guarded then skips the item.
  if (CORBA::is_nil(object)) ThrowAo(ods::AO_BAD_OPERATION, "Server returned unexpected NULL values!", line);
}

StringBase Server(const char *utf8) { return FromUtf8(utf8); }

// A StringBase without a buffer gives an empty string instead of building from a null pointer.
std::u16string Text(const StringBase &s) { return s.CStr() ? std::u16string(s.CStr(), s.Length()) : std::u16string(); }

// "[min...max]", both as signed numbers.
ILogOut &Range(ILogOut &out, const ods::RelationRange &range) {
  // The bounds are cast to int so they print as numbers; a range of min 0 and max -1 prints as
  // "[0...-1]".
  return out << u"[" << int(range.min) << u"..." << int(range.max) << u"]";
}

ILogOut &Relationship(ILogOut &out, int32_t relationship) {
  // When the log line is filtered out there is no line to trace into, and the value is dropped.
  if (out.Line()) TraceRelationship(*out.Line(), relationship);
  return out;
}

ILogOut &DataType(ILogOut &out, int32_t type) {
  if (out.Line()) TraceDataType(*out.Line(), type);
  return out;
}

// The exception logging block: one Error line for a server, ORB or host
// failure of one item, which is then skipped.
template <class Step>
void Guarded(ILog &log, unsigned line, Step step) {
  // Any exception from the step becomes one logged line and the step is skipped, so one bad
  // element, attribute or relation does not stop its loop.
  try {
    step();
  } catch (...) {
    SwallowServerFailure(log, kSlow, line, true);
  }
}

class SlowBuild {
 public:
  // GetHostModel throws eModelContradictionDa without a host model, so no build starts in that
  // case.
  SlowBuild(ModelCache &cache, ILog &log) : cache_(cache), log_(log), model_(cache.GetHostModel()) {}

  void Run() {
    ods::ApplicationStructure_ptr structure = cache_.GetApplicationStructure();
    log_.Info(kSlow, __LINE__, 0u) << u"ApplicationStructure.getElements(\"*\") : Try to get Application elements!";
    ods::ApplicationElementSequence_var elements = structure->getElements("*");
    log_.Info(kSlow, __LINE__, 0u) << u"Received " << elements->length()
                                   << u" ApplicationElements and try to analyze them!";
    // First pass: every entity is created and given its aid. The second pass then finds, by name,
    // the target entities that relations refer to.
    for (CORBA::ULong i = 0; i < elements->length(); ++i) {
      Guarded(log_, __LINE__, [&] { AddEntity(elements[i].in()); });
    }
    for (CORBA::ULong i = 0; i < elements->length(); ++i) {
      Guarded(log_, __LINE__, [&] { PopulateEntity(elements[i].in()); });
    }
    log_.Info(kSlow, __LINE__, 0u) << u"Append inverse relations!";
    for (const PendingInverseRelation &p : pending_) {
      // Entries whose creation returned no attribute are passed over.
      if (!p.relation) continue;
      try {
        p.relation->SetInverse(p.targetEntity, p.inverseName);
        ILogOut out = log_.Info(kSlow, __LINE__, 0u) << u"Added inverse relation ('" << p.targetEntity << u"'."
                                                     << p.inverseName << u" -> ";
        TraceAttributeOrNull(out, p.relation) << u")";
      } catch (const DataCache::cErrCodeDa code) {
        ILogOut out = log_.Warning(kSlow, __LINE__) << u"(";
        TraceStatus(out, code) << u"): Unable to set inverse relation ('" << p.targetEntity << u"'." << p.inverseName
                               << u" -> ";
        TraceAttributeOrNull(out, p.relation) << u"). Does it already exist?";
      }
    }
    log_.Info(kSlow, __LINE__, 0u) << u"Application structure received!";
  }

 private:
  void AddEntity(ods::ApplicationElement_ptr element) {
    RequireObject(element, __LINE__);
    log_.Info(kSlow, __LINE__, 1u) << u"Try to receive name of application element.";
    CORBA::String_var rawName = element->getName();
    const StringBase name = Server(rawName.in());
    // An element with an empty name is thrown out here; Guarded logs it and no entity is created.
    if (name.IsEmpty()) {
      ThrowAo(ods::AO_INVALID_ATTRIBUTE_TYPE, "Application element name is empty so skip it!", __LINE__);
    }
    log_.Info(kSlow, __LINE__, 1u) << u"Try to add entity '" << name << u"'";
    ods::BaseElement_var base = element->getBaseElement();
    StringBase baseEntity;
    if (CORBA::is_nil(base)) {
      log_.Warning(kSlow, __LINE__) << u"The entity '" << name
                                    << u"' has no base element! It should at last be derived from AoAny!";
      log_.Info(kSlow, __LINE__, 0u) << u"Add entity (" << name << u")";
      // Without a base element the entity is still created, as an "aoany" entity.
      baseEntity = StringBase(u"aoany");
    } else {
      CORBA::String_var rawType = base->getType();
      const StringBase type = Server(rawType.in());
      log_.Info(kSlow, __LINE__, 0u) << u"Add entity (" << name << u", " << type << u")";
      // Only A to Z are lowered: the C library's tolower is no tool for UTF-16 units.
      baseEntity = StringBase(LowerAscii(Text(type)).c_str());
    }
    // If the aid registration below throws, the entity stays in the host model but has no aid.
    DataCache::IEntityDa *entity = model_->CreateEntityByBaseName(name, baseEntity, 0);
    cache_.RegisterEntityAid(LongLongValue(element->getId()), entity);
  }

  void PopulateEntity(ods::ApplicationElement_ptr element) {
    RequireObject(element, __LINE__);
    CORBA::String_var rawName = element->getName();
    const StringBase name = Server(rawName.in());
    log_.Info(kSlow, __LINE__, 1u) << u"Populate entity '" << name << u"' with attributes and relations.";
    DataCache::IEntityDa *entity = model_->GetEntity(name);
    // An element whose entity could not be created in the first pass is passed over silently.
    if (!entity) return;
    // Attributes and relations are guarded separately, so a failing getAttributes still lets the
    // relations be added.
    Guarded(log_, __LINE__, [&] { AddAttributes(element, entity); });
    Guarded(log_, __LINE__, [&] { AddRelations(element, entity); });
  }

  void AddAttributes(ods::ApplicationElement_ptr element, DataCache::IEntityDa *entity) {
    log_.Info(kSlow, __LINE__, 2u) << u" ApplicationElement.getAttributes(\"*\")";
    ods::ApplicationAttributeSequence_var attributes = element->getAttributes("*");
    log_.Info(kSlow, __LINE__, 2u) << u" Received " << attributes->length() << u" ApplicationAttributes";
    for (CORBA::ULong i = 0; i < attributes->length(); ++i) {
      Guarded(log_, __LINE__, [&] { AddAttribute(attributes[i].in(), entity); });
    }
  }

  void AddAttribute(ods::ApplicationAttribute_ptr attribute, DataCache::IEntityDa *entity) {
    RequireObject(attribute, __LINE__);
    CORBA::String_var rawName = attribute->getName();
    const StringBase name = Server(rawName.in());
    if (name.IsEmpty()) {
      ThrowAo(ods::AO_INVALID_ATTRIBUTE_TYPE, "ApplicationAttribute_ptr->getName() returned empty string so skip it!",
              __LINE__);
    }
    log_.Info(kSlow, __LINE__, 2u) << u"  Try to add attribute '" << name << u"'";
    ods::BaseAttribute_var base = attribute->getBaseAttribute();
    const int32_t type = int32_t(attribute->getDataType());
    StringBase baseName;
    if (!CORBA::is_nil(base)) {
      CORBA::String_var rawBase = base->getName();
      baseName = Server(rawBase.in());
    }
    // When a base attribute is named, the attribute is derived from it and the data type is used
    // only for logging.
    if (!baseName.IsEmpty()) {
      try {
        entity->CreateDerivedAttribute(name, baseName);
        ILogOut out = log_.Info(kSlow, __LINE__, 0u) << u"  Add Attribute (m) (" << name << u", " << baseName << u", ";
        DataType(out, type) << u")";
      } catch (const DataCache::cErrCodeDa) {
        ILogOut out = ItemFailure(log_, kSlow, __LINE__) << u"): Unable to add Attribute (m) (" << name << u", "
                                                         << baseName << u", ";
        DataType(out, type) << u")!";
      }
      // The return keeps a derived attribute from also being created as a plain one.
      return;
    }
    const bool sequence = IsSequenceDataType(type);
    const char16_t *form = sequence ? u"Vector Attribute     (" : u"Scalar Attribute     (";
    try {
      // The host value type comes from the server data type; sequence types pass -1 as the last
      // argument, scalar types pass 1.
      entity->CreateAttribute(name, HostValueType(type), 0, sequence ? -1 : 1);
      ILogOut out = log_.Info(kSlow, __LINE__, 0u) << u"  Add " << form << name << u", ";
      DataType(out, type) << u")";
    } catch (const DataCache::cErrCodeDa) {
      ILogOut out = ItemFailure(log_, kSlow, __LINE__) << u"): Unable to add " << form << name << u", ";
      DataType(out, type) << (sequence ? u")!" : u")");
    }
  }

  void AddRelations(ods::ApplicationElement_ptr element, DataCache::IEntityDa *entity) {
    log_.Info(kSlow, __LINE__, 2u) << u" ApplicationElement.getAllRelations(\"*\")";
    ods::ApplicationRelationSequence_var relations = element->getAllRelations();
    log_.Info(kSlow, __LINE__, 2u) << u" Received " << relations->length() << u" ApplicationRelations";
    for (CORBA::ULong i = 0; i < relations->length(); ++i) {
      Guarded(log_, __LINE__, [&] { AddRelation(relations[i].in(), entity); });
    }
  }

  void AddRelation(ods::ApplicationRelation_ptr relation, DataCache::IEntityDa *entity) {
    RequireObject(relation, __LINE__);
    CORBA::String_var rawName = relation->getRelationName();
    const StringBase name = Server(rawName.in());
    if (name.IsEmpty()) {
      ThrowAo(ods::AO_INVALID_ATTRIBUTE_TYPE, "Application name of the attribute is empty so skip it!", __LINE__);
    }
    log_.Info(kSlow, __LINE__, 2u) << u"  Try to add relation '" << name << u"'";
    ods::ApplicationElement_var second = relation->getElem2();
    RequireObject(second, __LINE__);
    CORBA::String_var rawTarget = second->getName();
    const StringBase target = Server(rawTarget.in());
    ods::BaseRelation_var base = relation->getBaseRelation();
    StringBase baseName;
    if (!CORBA::is_nil(base)) {
      CORBA::String_var rawBase = base->getRelationName();
      baseName = Server(rawBase.in());
    }
    const int32_t relationship = int32_t(relation->getRelationship());
    const int32_t type = int32_t(relation->getRelationType());
    const ods::RelationRange inverseRange = relation->getInverseRelationRange();
    // Relation type 2 is skipped with a Warning, and types other than 0, 1 and 2 with an Error;
    // only types 0 and 1 are created.
    if (type == 2) {
      log_.Warning(kSlow, __LINE__) << u"Inheritance not implemented!";
      return;
    }
    if (type != 0 && type != 1) {
      log_.Error(kSlow, __LINE__) << u"RelationType enumeration (" << type << u") is unkown!";
      return;
    }
    const ods::RelationRange range = relation->getRelationRange();
    // Only FATHER and INFO_FROM relations carry an inverse name to queue. CHILD, INFO_TO and
    // INFO_REL are created without that check, and any other value is logged and skipped.
    const bool inverseSide = relationship == 0 /* FATHER */ || relationship == 3 /* INFO_FROM */;
    const bool otherSide = relationship == 1 || relationship == 2 || relationship == 4;  // CHILD, INFO_TO, INFO_REL
    if (!inverseSide && !otherSide) {
      ILogOut out = log_.Error(kSlow, __LINE__) << u"RelationShip enumeration (";
      Relationship(out, relationship) << u" -> ";
      Relationship(out, relationship) << u") is unkown!";
      return;
    }
    if (inverseSide) {
      CORBA::String_var rawInverse = relation->getInverseRelationName();
      const StringBase inverseName = Server(rawInverse.in());
      // For example, a relationship of 3 with inverse name "x" is created and queued. An empty
      // inverse name writes the Error line below and falls through to the plain creation.
      if (!inverseName.IsEmpty()) {
        auto fields = [&](ILogOut &out) {
          Relationship(out, relationship) << u", " << name;
          if (!baseName.IsEmpty()) out << u", " << baseName;
          out << u", " << target << u", ";
          Range(out, range) << u", " << inverseName << u", ";
          Range(out, inverseRange) << u")";
        };
        try {
          // Without a base relation name, the relation is created by its target with the server's
          // range; with one, it is derived from the base relation.
          DataCache::IAttributeDa *created = baseName.IsEmpty()
                                                 ? entity->CreateRelationByName(name, target, range.min, range.max, 2)
                                                 : entity->CreateDerivedRelationByName(name, baseName, target);
          pending_.push_back({created, target, inverseName});
          ILogOut out = log_.Info(kSlow, __LINE__, 0u) << u"  Add Relation  (i) (";
          fields(out);
        } catch (const DataCache::cErrCodeDa) {
          ILogOut out = ItemFailure(log_, kSlow, __LINE__)
                        << (baseName.IsEmpty() ? u"):  Unable to add Relation  (i) (" : u"):  unable to add Relation  (i) (");
          fields(out);
        }
        return;
      }
      // Added as a relation without inverse, as the line announces.
      log_.Error(kSlow, __LINE__) << u"getInverseRelationName() of INFO_FROM returned no inverse type! Assuming "
                                     u"INFO_REL!";
    }
    DataCache::IAttributeDa *created = nullptr;
    bool refused = false;
    // The refusal is kept rather than logged at once, because the log line also needs the inverse
    // name, which is read after the creation attempt.
    DataCache::cErrCodeDa refusal = DataCache::cErrCodeDa(0);
    try {
      created = CORBA::is_nil(base) ? entity->CreateRelationByName(name, target, range.min, range.max, 2)
                                    : entity->CreateDerivedRelationByName(name, baseName, target);
    } catch (const DataCache::cErrCodeDa code) {
      refused = true;
      refusal = code;
    }
    CORBA::String_var rawInverse = relation->getInverseRelationName();
    const StringBase inverseName = Server(rawInverse.in());
    auto fields = [&](ILogOut &out) {
      Relationship(out, relationship) << u", " << name << u", " << baseName << u", " << target << u", ";
      Range(out, range) << u", " << inverseName << u", ";
      Range(out, inverseRange) << u")";
    };
    // A refused relation is logged as an Error and no inverse is queued for it.
    if (refused) {
      ILogOut out = log_.Error(kSlow, __LINE__) << u"(";
      TraceStatus(out, refusal) << u"):  Unable to add Relation      (";
      fields(out);
      out << u" ! It seems to be dublicated! Check your application model!";
      return;
    }
    // Only relations for which the server names an inverse are queued for SetInverse.
    if (!inverseName.IsEmpty()) pending_.push_back({created, target, inverseName});
    ILogOut out = log_.Info(kSlow, __LINE__, 0u) << u"  Add Relation      (";
    fields(out);
  }

  ModelCache &cache_;
  ILog &log_;
  DataCache::IModelDa *model_;
  std::vector<PendingInverseRelation> pending_;
};

}  // namespace

// Each call builds a fresh SlowBuild, so the pending inverse list starts empty every time.
void BuildModel(ModelCache &cache, ILog &log) { SlowBuild(cache, log).Run(); }

}  // namespace ModelSlow
}  // namespace Zelt5
