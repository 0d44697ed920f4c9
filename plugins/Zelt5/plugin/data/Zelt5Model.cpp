// plugins/Zelt5/plugin/data/Zelt5Model.cpp - the model load and the fast build.
#include "plugins/Zelt5/plugin/data/Zelt5Model.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/internal/Zelt5ModelFast.h"
#include "plugins/Zelt5/plugin/data/internal/Zelt5ModelSlow.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

using qor::kelp::StringBase;
using qor::util::file::log::ILog;
using qor::util::file::log::ILogOut;

// Log source name for the messages of LoadModel; the fast build and ThrowSkip's text use kFast.
constexpr const char *kModel = "Zelt5Model";
constexpr const char *kFast = "Zelt5ModelFast";

// Converts the server's UTF-8 strings into the host's StringBase, for names read from the
// application structure value and from server calls.
StringBase Server(const char *utf8) { return FromUtf8(utf8); }
// Copies a StringBase into a std::u16string, giving an empty string when CStr() is null, so the
// result is always usable as an EnumKey name and in the InverseSql texts.
std::u16string ModelText(const StringBase &s) { return s.CStr() ? std::u16string(s.CStr(), s.Length()) : std::u16string(); }

// Throws the server's own exception type so that the catch (...) around each AddRelation call in
// Run logs it through SwallowServerFailure and goes on with the next relation. For example,
// ThrowSkip("x", 480) carries the text "x (Zelt5ModelFast, 480)".
[[noreturn]] void ThrowSkip(const char *reason, unsigned line) {
  std::string text = std::string(reason) + " (" + kFast + ", " + std::to_string(line) + ")";
  throw ods::AoException(ods::AO_INVALID_ATTRIBUTE_TYPE, ods::ERROR, 0, text.c_str());
}

// An application element whose base entity has not been found yet; attributes points into the
// structure value that Run gets by reference from the cache, so that value must outlive the build.
struct PendingElement {
  StringBase name;
  StringBase baseName;
  uint64_t aid;
  const ods::ApplAttrSequence *attributes;
};

// A relation created with an inverse name, whose inverse Run sets only after every relation
// exists; Run skips an entry whose relation is null.
struct PendingInverse {
  DataCache::IAttributeDa *relation;
  DataCache::IEntityDa *target;
  StringBase inverseName;
};

// (aid high, aid low, attribute name): words as signed, the name exactly.
struct EnumKey {
  int32_t high;
  int32_t low;
  std::u16string name;
  // Lexicographic order over all three fields, so a lookup matches only when both aid words and
  // the name are equal.
  bool operator<(const EnumKey &o) const { return std::tie(high, low, name) < std::tie(o.high, o.low, o.name); }
};

// Builds the host model from the one ApplicationStructureValue in a fixed order: enumerations
// first, so AddAttribute can find an attribute's enumeration; then entities, whose aids
// AddRelation needs; then relations; then inverses, which need both ends to exist. It may lower
// p_.serverApiVersion and set p_.enumOnNonEnumAttribute.
class FastBuild {
 public:
  FastBuild(PluginParameters &p, ModelCache &cache, ILog &log)
      : p_(p), cache_(cache), log_(log), model_(cache.GetHostModel()) {}

  void Run() {
    // Only servers whose version is above 50100 are asked for enumeration structures; if that
    // fails, Enumerations lowers the version to 50100 and enumAttributes_ is left with whatever
    // was read before the failure.
    if (p_.serverApiVersion > 50100) Enumerations();
    log_.Info(kFast, __LINE__, 0u) << u"Create model from ApplicationStructureValue!";
    const ods::ApplicationStructureValue &value = cache_.GetApplicationStructureValue();
    std::vector<PendingElement> pending;
    for (CORBA::ULong i = 0; i < value.applElems.length(); ++i) {
      const ods::ApplElem &e = value.applElems[i];
      pending.push_back({Server(e.aeName.in()), Server(e.beName.in()), LongLongValue(e.aid), &e.attributes});
    }
    // An element whose base cannot be resolved stays pending and is retried in the next pass.
    // Passes stop when none are left or when a pass removes nothing. For example, with 5 pending,
    // a pass that leaves 2 and then a pass that still leaves 2, the loop ends and those 2 are
    // logged below.
    size_t before = pending.size();
    AddEntities(pending);
    while (!pending.empty() && pending.size() < before) {
      before = pending.size();
      AddEntities(pending);
    }
    // Lists every element left after the last pass together with the base name that could not be
    // resolved.
    if (pending.size() == before) {
      ILogOut out = log_.Error(kFast, __LINE__);
      out << u"Unable to create the following entities because of unknown base type: ";
      for (const PendingElement &e : pending) out << e.name << u"(" << e.baseName << u") ";
      out << u"!";
    }
    log_.Info(kFast, __LINE__, 2u) << u"Try to add " << int(value.applRels.length())
                                   << u" relations to existing entities!";
    for (CORBA::ULong i = 0; i < value.applRels.length(); ++i) {
      // Each relation has its own try, so one failing relation, including an empty-named one from
      // ThrowSkip, does not stop the others.
      try {
        AddRelation(value.applRels[i]);
      } catch (...) {
        SwallowServerFailure(log_, kFast, __LINE__, true);
      }
    }
    log_.Info(kFast, __LINE__, 0u) << u"Append inverse relations!";
    // Inverses are set here rather than in AddRelation because the inverse name refers to a
    // relation on the target that may be added later in the relation loop.
    for (const PendingInverse &inverse : inverses_) {
      if (!inverse.relation) continue;
      try {
        inverse.relation->SetInverse(inverse.target->GetName(), inverse.inverseName);
        ILogOut out = log_.Info(kFast, __LINE__, 1u) << u" Added inverse relation (";
        TraceOrNull(out, inverse.target) << u".'" << inverse.inverseName << u"' -> ";
        TraceAttributeOrNull(out, inverse.relation) << u")";
      } catch (...) {
        ILogOut out = ItemFailure(log_, kFast, __LINE__);
        out << u"): Unable to set inverse relation (";
        TraceOrNull(out, inverse.target) << u".'" << inverse.inverseName << u"' -> ";
        TraceAttributeOrNull(out, inverse.relation) << u")";
      }
    }
    log_.Info(kFast, __LINE__, 0u) << u"Application structure received!";
  }

 private:
  // Records the host's existing enumerations by name, creates each server enumeration that is not
  // already recorded along with its items, and maps each enumeration attribute to its enumeration
  // through an (aid, name) EnumKey. Any exception switches the version to 50100. Enumerations
  // created before the failure stay in the model.
  void Enumerations() {
    try {
      log_.Info(kFast, __LINE__, 0u) << u"Try to get Enumerations with 5.2 getEnumerationStructure!";
      ods::AoSession_ptr session = cache_.GetSession();
      ods::EnumerationStructureSequence_var structures = session->getEnumerationStructure();
      ods::EnumerationAttributeStructureSequence_var attributes = session->getEnumerationAttributes();
      for (int32_t i = 0; i < model_->GetEnumerationCount(); ++i) {
        DataCache::IEnumerationDa *e = model_->GetEnumerationAt(i);
        const StringBase name = e->GetName();
        enums_[name] = e;
        // A server enumeration named "datatype_enum" is treated as the host's "datatype" and is
        // therefore not created again.
        if (name.Compare(u"datatype") == 0) enums_[StringBase(u"datatype_enum")] = e;
      }
      for (CORBA::ULong i = 0; i < structures->length(); ++i) {
        const ods::EnumerationStructure &s = structures[i];
        const StringBase name = Server(s.enumName.in());
        // Already recorded, so the server's items for this enumeration are not added.
        if (enums_.count(name)) {
          log_.Info(kFast, __LINE__, 1u) << u"   Enumeration with the name '" << name << u"' is already in model";
          continue;
        }
        log_.Info(kFast, __LINE__, 2u) << u"   Add enumeration '" << name << u"'";
        DataCache::IEnumerationDa *e = model_->CreateEnumeration(name);
        enums_[name] = e;
        for (CORBA::ULong j = 0; j < s.items.length(); ++j) {
          const StringBase item = Server(s.items[j].itemName.in());
          const int32_t index = s.items[j].index;
          log_.Info(kFast, __LINE__, 2u) << u"      Add enumeration item '" << item << u"'=" << int(index);
          e->AddItem(item, index);
        }
      }
      for (CORBA::ULong i = 0; i < attributes->length(); ++i) {
        const ods::EnumerationAttributeStructure &a = attributes[i];
        const StringBase enumName = Server(a.enumName.in());
        const StringBase attributeName = Server(a.aaName.in());
        // An attribute that names an unknown enumeration gets no entry; FindAttributeEnumeration
        // may still resolve it through the object calls.
        auto it = enums_.find(enumName);
        if (it == enums_.end()) {
          log_.Error(kFast, __LINE__) << u"Zelt5!:  Enumeration attribute '" << attributeName
                                      << u"' is given but the related enum '" << enumName
                                      << u"' does not exist! So we ignore it.";
          continue;
        }
        // The key uses the server's aid words as they arrive, which is the form
        // FindAttributeEnumeration rebuilds from the 64-bit aid.
        enumAttributes_[EnumKey{a.aid.high, a.aid.low, ModelText(attributeName)}] = it->second;
      }
    } catch (const ods::AoException &e) {
      ILogOut out = log_.Info(kFast, __LINE__, 0u);
      out << u"Retrieved org::asam::ods::AoException when getting the Enumerations with 5.2 API call. So we switch "
             u"server API Version to 5.01! (";
      // The exception details are written only when the log gives a line to write them to.
      if (out.Line()) TraceAoException(*out.Line(), e);
      out << u")";
      p_.serverApiVersion = 50100;
    } catch (const CORBA::Exception &) {
      log_.Info(kFast, __LINE__, 0u) << u"Retrieved CORBA::Exception when getting the Enumerations with 5.2 API "
                                        u"call. So we switch server API Version to 5.01!";
      p_.serverApiVersion = 50100;
    } catch (...) {
      log_.Info(kFast, __LINE__, 0u) << u"Retrieved unknown Exception when getting the Enumerations with 5.2 API "
                                        u"call. So we switch server API Version to 5.01!";
      p_.serverApiVersion = 50100;
    }
  }

  // Looks up each element's base by exact name, then by its ASCII-lowercased name (for example,
  // "AoTest" is retried as "aotest"). Unresolved elements are kept for the next pass. Resolved
  // ones are created, registered by aid, and given their attributes. A cErrCodeDa from creation or
  // from AddAttributes drops the element without a retry, even though it is already registered
  // when the error came from AddAttributes.
  void AddEntities(std::vector<PendingElement> &pending) {
    std::vector<PendingElement> kept;
    for (const PendingElement &e : pending) {
      DataCache::IEntityDa *base = model_->FindEntity(e.baseName);
      if (!base) base = model_->FindEntity(StringBase(LowerAscii(ModelText(e.baseName)).c_str()));
      if (!base) {
        kept.push_back(e);
        continue;
      }
      log_.Info(kFast, __LINE__, 1u) << u"Try to add entity '" << e.name << u"'";
      try {
        DataCache::IEntityDa *entity = model_->CreateEntity(e.name, base, 0);
        aids_[e.aid] = entity;
        cache_.RegisterEntityAid(e.aid, entity);
        log_.Info(kFast, __LINE__, 0u) << u"Added entity '" << e.name << u"' derived from '" << e.baseName << u"'";
        AddAttributes(entity, e);
      } catch (const DataCache::cErrCodeDa) {
        ItemFailure(log_, kFast, __LINE__) << u"): Unable to create '" << e.name << u"' entity derived from '"
                                           << e.baseName << u"'! Potentially it already exists!";
      }
    }
    // Leaves only the unresolved elements for Run's next pass.
    pending.swap(kept);
  }

  void AddAttributes(DataCache::IEntityDa *entity, const PendingElement &e) {
    for (CORBA::ULong i = 0; i < e.attributes->length(); ++i) {
      const ods::ApplAttr &a = (*e.attributes)[i];
      const int32_t type = int32_t(a.dType);
      // With ignoreSequenceAttributes set, sequence attributes are dropped unless the entity's
      // kind is 3 or its base entity is AoEnvironment, AoNameMap or AoAttributeMap, compared
      // without case.
      if (p_.ignoreSequenceAttributes && IsSequenceDataType(type)) {
        DataCache::IEntityDa *baseEntity = entity->GetBaseEntity();
        const bool kept = entity->GetKind() == 3 ||
                          (baseEntity && (baseEntity->Name().CompareNoCase(u"AoEnvironment") == 0 ||
                                          baseEntity->Name().CompareNoCase(u"AoNameMap") == 0 ||
                                          baseEntity->Name().CompareNoCase(u"AoAttributeMap") == 0));
        if (!kept) continue;
      }
      // Data types 11, 12 and 27 are added only when blobAndByteStreamAttributes is set.
      if (!p_.blobAndByteStreamAttributes && (type == 11 || type == 12 || type == 27)) continue;
      DataCache::IAttributeDa *added = AddAttribute(entity, e.aid, a);
      // For these data types, the cache keeps a pointer to the server's attribute definition. This
      // happens only when an attribute was actually created.
      if (added && (type == 4 || type == 11 || type == 12 || type == 18 || type == 27 || type == 28 || type == 29)) {
        cache_.RegisterServerAttribute(added, &a);
      }
    }
  }

  // Has three outcomes: a derived attribute when the supertype has the base attribute, a plain or
  // enumeration attribute otherwise, or null for a data type the host cannot hold. A null result
  // means AddAttributes registers nothing for it.
  DataCache::IAttributeDa *AddAttribute(DataCache::IEntityDa *entity, uint64_t aid, const ods::ApplAttr &a) {
    const StringBase name = Server(a.aaName.in());
    StringBase baseName = Server(a.baName.in());
    const int32_t type = int32_t(a.dType);
    const bool sequence = IsSequenceDataType(type);
    if (!baseName.IsEmpty()) {
      DataCache::IEntityDa *super = entity->GetSupertype();
      DataCache::IAttributeDa *base = super ? super->FindAttributeByBaseName(baseName) : nullptr;
      if (!base) {
        ILogOut out = log_.Error(kFast, __LINE__) << u"Base attribute '" << baseName << u"' does not exist on supertype ";
        TraceOrNull(out, super) << u"! So we add it as not derived attribute!";
        baseName = StringBase();
      } else if (sequence && base->IsScalar() != 0 && base->GetValueType() != 9 && name.Compare(baseName) != 0) {
        ILogOut out = log_.Error(kFast, __LINE__) << u"Base attribute '" << baseName << u"' supertype ";
        TraceOrNull(out, super) << u" is marked as sequence but base attribute is scalar! So we add it as not "
                                   u"derived attribute!";
        baseName = StringBase();
      }
    }
    if (!baseName.IsEmpty()) {
      DataCache::IAttributeDa *added = entity->CreateDerivedAttribute(name, baseName);
      // Records that a scalar derived attribute received an enumeration from its base although the
      // server did not give it data type 30 or 31.
      if (!sequence && added->GetEnumeration() && type != 30 && type != 31) p_.enumOnNonEnumAttribute = true;
      ILogOut out = log_.Info(kFast, __LINE__, 1u) << u"  Add Attribute (m) (" << name << u", " << baseName << u", ";
      if (out.Line()) TraceDataType(*out.Line(), type);
      out << u")";
      return added;
    }
    const int32_t hostType = HostValueType(type);
    // HostValueType returns 0 for a data type without a host counterpart.
    if (hostType == 0) {
      ILogOut out = log_.Warning(kFast, __LINE__) << u"DataType ";
      if (out.Line()) TraceDataType(*out.Line(), type);
      out << u" for attribute '";
      TraceOrNull(out, entity) << u"." << name << u"' not supported by the plugin! The attribute is ignored!";
      return nullptr;
    }
    DataCache::IEnumerationDa *enumeration = FindAttributeEnumeration(entity, aid, name, type);
    // The count given to the host: -1 for sequence attributes, 1 for scalars.
    const int32_t count = sequence ? -1 : 1;
    if (!enumeration) {
      DataCache::IAttributeDa *added = entity->CreateAttribute(name, hostType, 0, count);
      ILogOut out = log_.Info(kFast, __LINE__, 2u)
                    << (sequence ? u" Add Vector Attribute     (" : u" Add Scalar Attribute     (") << name << u", ";
      if (out.Line()) TraceDataType(*out.Line(), type);
      out << u")";
      return added;
    }
    DataCache::IAttributeDa *added = entity->CreateEnumAttribute(name, enumeration, 0, count);
    ILogOut out = log_.Info(kFast, __LINE__, 2u)
                  << (sequence ? u" Add Vector Enum Attribute(" : u" Add Scalar Enum Attribute(") << name << u", ";
    if (out.Line()) TraceEnumeration(*out.Line(), *enumeration);
    out << u")";
    return added;
  }

  // Only data types 30 and 31 look for an enumeration. The first source is the map filled by
  // Enumerations, which is empty when that step was skipped. With supplementEnumsByOoCalls set,
  // the server is then asked for the element by aid, the attribute by name and its enumeration
  // definition. A CORBA failure yields null, so the attribute is created without an enumeration.
  DataCache::IEnumerationDa *FindAttributeEnumeration(DataCache::IEntityDa *entity, uint64_t aid,
                                                      const StringBase &name, int32_t type) {
    if (type != 30 && type != 31) return nullptr;
    // Splits the 64-bit aid into its upper and lower 32 bits read as signed. For example,
    // 0x00000001FFFFFFFF gives high 1 and low -1, matching the server's words.
    auto it = enumAttributes_.find(EnumKey{int32_t(uint32_t(aid >> 32)), int32_t(uint32_t(aid)), ModelText(name)});
    if (it != enumAttributes_.end()) return it->second;
    if (!p_.supplementEnumsByOoCalls) {
      log_.Warning(kFast, __LINE__) << u"'" << entity->Name() << u"'.'" << name
                                    << u"' is marked as enum but it was not returned by enumStruct methods! Retry "
                                       u"with OO methods is disabled!";
      return nullptr;
    }
    log_.Warning(kFast, __LINE__) << u"'" << entity->Name() << u"'.'" << name
                                  << u"' attribute is not in list of retrieved enums but it is marked as enum so we "
                                     u"try the OO way!";
    try {
      ods::T_LONGLONG id;
      id.high = CORBA::Long(int32_t(uint32_t(aid >> 32)));
      id.low = CORBA::Long(int32_t(uint32_t(aid)));
      ods::ApplicationElement_var element = cache_.GetApplicationStructure()->getElementById(id);
      ods::ApplicationAttribute_var attribute = element->getAttributeByName(ToUtf8(name).c_str());
      ods::EnumerationDefinition_var definition = attribute->getEnumerationDefinition();
      CORBA::String_var enumName = definition->getName();
      const StringBase wanted = Server(enumName.in());
      for (int32_t i = 0; i < model_->GetEnumerationCount(); ++i) {
        DataCache::IEnumerationDa *e = model_->GetEnumerationAt(i);
        // A host enumeration whose name matches without case is reused. This also lets a second
        // attribute find an enumeration created by this method, since created enumerations are not
        // added to enumAttributes_.
        if (e->GetName().CompareNoCase(wanted) == 0) return e;
      }
      DataCache::IEnumerationDa *created = model_->CreateEnumeration(wanted);
      ods::NameSequence_var items = definition->listItemNames();
      for (CORBA::ULong i = 0; i < items->length(); ++i) {
        // Makes one server call per item to get its index.
        const int32_t index = definition->getItem(items[i].in());
        created->AddItem(Server(items[i].in()), index);
      }
      return created;
    } catch (const CORBA::Exception &) {
      SwallowServerFailure(log_, kFast, __LINE__, false);
      return nullptr;
    }
  }

  // The relation text of the messages: entity.name(base)[min...max].
  static void RelationForm(ILogOut &out, DataCache::IEntityDa *entity, const StringBase &name,
                           const StringBase &baseName, int min, int max) {
    // Produces, after the entity's trace, text like ".test(test)[0...-1]"; the "(base)" part is
    // omitted when the base name is empty.
    TraceOrNull(out, entity) << u"." << name;
    if (!baseName.IsEmpty()) out << u"(" << baseName << u")";
    out << u"[" << min << u"..." << max << u"]";
  }

  // Resolves both ends by server aid. An element whose entity creation failed has no entry in
  // aids_, so its relations are logged here and skipped. An empty name throws to Run's
  // per-relation catch. The base name is dropped when the entity already has an attribute with
  // that base name, or when the supertype lacks it.
  void AddRelation(const ods::ApplRel &r) {
    const uint64_t sourceAid = LongLongValue(r.elem1), targetAid = LongLongValue(r.elem2);
    auto source = aids_.find(sourceAid), target = aids_.find(targetAid);
    if (source == aids_.end() || target == aids_.end()) {
      // Names the source aid if the source is missing, otherwise the target aid.
      unsigned long long missing = source == aids_.end() ? sourceAid : targetAid;
      log_.Error(kFast, __LINE__) << u"Failed to find entity with id " << missing << u"!";
      return;
    }
    DataCache::IEntityDa *from = source->second, *to = target->second;
    const StringBase name = Server(r.arName.in());
    if (name.IsEmpty()) ThrowSkip("Application name of the attribute is empty so skip it!", __LINE__);
    {
      ILogOut out = log_.Info(kFast, __LINE__, 2u) << u"  Try to add relation ";
      TraceOrNull(out, from) << u".'" << name << u"' -> ";
      TraceOrNull(out, to);
    }
    StringBase baseName = Server(r.brName.in());
    if (!baseName.IsEmpty()) {
      DataCache::IEntityDa *super = from->GetSupertype();
      if (from->FindAttributeByBaseName(baseName)) {
        if (!IsMultiUseBaseRelation(baseName, super)) {
          ILogOut out = log_.Error(kFast, __LINE__) << u"Base attribute '" << baseName << u"' already exists on entity ";
          TraceOrNull(out, from) << u" and is not allowed to be used multiple! So we add it as not derived attribute! "
                                    u"Remark: If you are using an Athos server try \"SEARCH_FOR_BASE_REF=NO\" in your "
                                    u"athos.ini.";
        } else {
          ILogOut out = log_.Info(kFast, __LINE__, 1u) << u"The base relation '" << baseName << u"' is already in use on ";
          TraceOrNull(out, from) << u" but actual spec allows multiple use! We have to add it as not derived attribute.";
        }
        baseName = StringBase();
      } else if (!super || !super->FindAttributeByBaseName(baseName)) {
        if (baseName.CompareNoCase(u"ao_file_parent") == 0 || baseName.CompareNoCase(u"ao_file_children") == 0) {
          ILogOut out = log_.Info(kFast, __LINE__, 1u) << u"The base relation '";
          TraceOrNull(out, from) << u"." << baseName << u"' is not supported by KDS kernel so we add it as application "
                                                          u"attribute.";
        } else {
          ILogOut out = log_.Error(kFast, __LINE__) << u"Base attribute '" << baseName << u"' does not exist on super type ";
          TraceOrNull(out, super) << u"! So we add it as not derived attribute!";
        }
        baseName = StringBase();
      }
    }
    const int32_t type = int32_t(r.arRelationType);
    // Only relation types 0 and 1 are created; the base-name messages above may already have been
    // logged for a relation that stops here.
    if (type == 2) {
      log_.Warning(kFast, __LINE__) << u"Inheritance not implemented!";
      return;
    }
    if (type != 0 && type != 1) {
      log_.Error(kFast, __LINE__) << u"RelationType enumeration " << int(type) << u" is unknown!";
      return;
    }
    const int min = r.arRelationRange.min, max = r.arRelationRange.max;
    const int inverseMin = r.invRelationRange.min, inverseMax = r.invRelationRange.max;
    const StringBase inverseName = Server(r.invName.in());
    // A plain relation gets the server's range and 2 as its last argument. A derived relation
    // passes only its name, base name and target.
    auto create = [&] {
      return baseName.IsEmpty() ? from->CreateRelation(name, to, min, max, 2)
                                : from->CreateDerivedRelation(name, baseName, to);
    };
    // With an inverse name, the created relation is queued for Run's SetInverse step and
    // InverseCheck is not run. A failed creation queues nothing.
    if (!inverseName.IsEmpty()) {
      auto text = [&](ILogOut &out) {
        RelationForm(out, from, name, baseName, min, max);
        out << u" -> ";
        TraceOrNull(out, to) << u"." << inverseName << u"[" << inverseMin << u"..." << inverseMax << u"]" << u")";
      };
      try {
        DataCache::IAttributeDa *relation = create();
        inverses_.push_back({relation, to, inverseName});
        ILogOut out = log_.Info(kFast, __LINE__, 2u) << u" Add Relation  (i) (";
        text(out);
      } catch (const DataCache::cErrCodeDa) {
        ILogOut out = ItemFailure(log_, kFast, __LINE__) << u"):  unable to add Relation  (i) (";
        text(out);
      }
      return;
    }
    auto plainText = [&](ILogOut &out) {
      TraceOrNull(out, from) << u"." << name << u"(" << baseName << u")" << u"[" << min << u"..." << max << u"]"
                             << u" -> ";
      TraceOrNull(out, to) << u")";
    };
    try {
      create();
      ILogOut out = log_.Info(kFast, __LINE__, 1u) << u"  Add Relation      (";
      plainText(out);
    } catch (const DataCache::cErrCodeDa) {
      ILogOut out = ItemFailure(log_, kFast, __LINE__) << u"):  Unable to add Relation      ((";
      plainText(out);
    }
    // Runs even when creation failed above, in which case LookupAttribute may find no attribute
    // and no base.
    InverseCheck(from, to, name, baseName, min, max, sourceAid, targetAid);
  }

  // Looks for the inverse of the relation's base attribute. When the base attribute has none,
  // aosubtest.parent_test falls back to aotest's "children" base attribute and aomeasurement.test
  // falls back to aosubtest's. When an inverse base is found, the server sent no inverse for a
  // relation that should have one, so this logs an error and may write an InverseSql record.
  void InverseCheck(DataCache::IEntityDa *from, DataCache::IEntityDa *to, const StringBase &name,
                    const StringBase &baseName, int min, int max, uint64_t sourceAid, uint64_t targetAid) {
    DataCache::IAttributeDa *own = from->LookupAttribute(name);
    DataCache::IAttributeDa *base = own ? own->GetBaseAttribute() : nullptr;
    DataCache::IAttributeDa *inverseBase = nullptr;
    if (base) {
      inverseBase = base->GetInverse();
      if (!inverseBase) {
        DataCache::IEntityDa *owner = base->GetOwnerEntity();
        const StringBase ownerName = owner ? owner->GetName() : StringBase();
        const StringBase relation = base->GetBaseName();
        const char16_t *parent = nullptr;
        if (ownerName.Compare(u"aosubtest") == 0 && relation.Compare(u"parent_test") == 0) parent = u"aotest";
        if (ownerName.Compare(u"aomeasurement") == 0 && relation.Compare(u"test") == 0) parent = u"aosubtest";
        if (parent) {
          DataCache::IEntityDa *parentEntity = from->GetModel()->GetEntity(StringBase(parent));
          inverseBase = parentEntity ? parentEntity->LookupBaseAttribute(StringBase(u"children")) : nullptr;
        }
      }
    }
    InverseSql sql;
    sql.targetName = ModelText(to->GetName());
    sql.sourceName = ModelText(from->GetName());
    sql.relationName = ModelText(name);
    sql.targetAid = targetAid;
    sql.sourceAid = sourceAid;
    // True when an inverse base was found, that is, when the inverse the base model defines is
    // absent on the server.
    const bool missing = inverseBase != nullptr;
    if (missing) {
      sql.inverseName = ModelText(inverseBase->GetName());
      sql.inverseBaseName = sql.inverseName;
      auto form = [&](ILogOut &out) {
        TraceOrNull(out, from) << u"." << name << u"(" << baseName << u")" << u"[" << min << u"..." << max << u"]"
                               << u" -> ";
        TraceOrNull(out, to);
      };
      ILogOut out = log_.Error(kFast, __LINE__) << u" Inverse Relation derived from base model is missing!\n"
                                                << u"                (";
      form(out);
      out << u") should also include the inverse relation (";
      form(out);
      out << u".";
      TraceAttributeOrNull(out, inverseBase) << u")\n"
                                             << u"                Please check you Database svcattr table!"
                                             << u"                Use <geninvsql all=\"no\">C:\\inverse.sql</geninvsql> "
                                                u"to generate an sql file to insert this attributes!";
    } else {
      // Without an inverse base, the record names the source entity as its inverse and leaves
      // inverseBaseName empty.
      sql.inverseName = ModelText(from->GetName());
    }
    // Writes SQL only when a target file is configured and either every relation is wanted or this
    // one is missing its inverse. For example, with genInvSqlAll off and no inverse base, nothing
    // is written.
    if (!p_.genInvSql.empty() && (p_.genInvSqlAll || missing)) AppendInverseSql(p_.genInvSql, sql);
  }

  // Written to by the build: serverApiVersion may drop to 50100 and enumOnNonEnumAttribute may be
  // set.
  PluginParameters &p_;
  ModelCache &cache_;
  ILog &log_;
  DataCache::IModelDa *model_;
  std::map<StringBase, DataCache::IEnumerationDa *> enums_;  // names without case
  std::map<EnumKey, DataCache::IEnumerationDa *> enumAttributes_;
  // Maps a server aid to the created entity; filled in AddEntities and read by AddRelation.
  std::map<uint64_t, DataCache::IEntityDa *> aids_;
  // Filled by AddRelation for relations created with an inverse name, and applied at the end of
  // Run.
  std::vector<PendingInverse> inverses_;
};

}  // namespace

// A new FastBuild per call, so its maps start empty. The cache must be able to deliver the
// application structure value.
void BuildModelFast(PluginParameters &parameters, ModelCache &cache, ILog &log) {
  FastBuild(parameters, cache, log).Run();
}

// Declares the ASAM base model with the configured version, then builds either slowly (when
// modelAccess is not 1, or when the structure value cannot be fetched) or fast from the structure
// value. Any exception that escapes either build goes to TranslateServerFailure with
// eInterfaceDataErrorDa.
void LoadModel(PluginParameters &p, ModelCache &cache, ILog &log) {
  DataCache::IModelDa *model = cache.GetHostModel();
  model->SetBaseModel(StringBase(u"ASAM"), StringBase(p.baseModelVersion.c_str()));
  try {
    if (model->FindEntity(StringBase(u"environment"))) model->RemoveEntity(StringBase(u"environment"));
  } catch (...) {
    // A host that keeps its "environment" entity loads the model all the same.
  }
  try {
    if (p.modelAccess != 1) {
      ModelSlow::BuildModel(cache, log);
      return;
    }
    log.Info(kModel, __LINE__, 0u)
        << u"AoSession.getApplicationStructureValue() : Try to receive the complete application model in one piece!";
    bool fetched = false;
    // The inner catch handles only CORBA exceptions, by calling getApplicationStructure (releasing
    // its result at once) and fetching a second time. Any other exception, or a second failure,
    // reaches catch (...) and leads to the slow build.
    try {
      try {
        // Called only to see whether the fetch succeeds; FastBuild::Run asks the cache for the
        // value again.
        cache.GetApplicationStructureValue();
        fetched = true;
      } catch (const CORBA::Exception &) {
        SwallowServerFailure(log, kModel, __LINE__, false);
        log.Warning(kModel, __LINE__) << u"AoSession.getApplicationStructureValue() : Try again because the server "
                                         u"may be ready now. This is a workaround for a server problem!";
        try {
          CORBA::release(cache.GetSession()->getApplicationStructure());
        } catch (const CORBA::Exception &) {
          SwallowServerFailure(log, kModel, __LINE__, false);
        }
        cache.GetApplicationStructureValue();
        fetched = true;
      }
    } catch (...) {
      fetched = false;
    }
    if (!fetched) {
      log.Warning(kModel, __LINE__)
          << u"getApplicationStructureValue failed so we try to receive model in the single access. This is assumed "
             u"to be slow!";
      ModelSlow::BuildModel(cache, log);
      return;
    }
    BuildModelFast(p, cache, log);
  } catch (...) {
    TranslateServerFailure(log, kModel, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

}  // namespace Zelt5
