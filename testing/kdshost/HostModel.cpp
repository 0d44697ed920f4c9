// testing/kdshost/HostModel.cpp - entities, attributes and enumerations of the test host.
#include "testing/kdshost/HostModel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "testing/kdshost/HostText.h"

namespace suite_testing::kdshost {
namespace {

// Copies a string's text; a string without a buffer gives an empty text.
std::u16string U(const qor::kelp::StringBase &s) {
  return s.CStr() ? std::u16string(s.CStr(), s.Length()) : std::u16string();
}

// The text of a string without a copy.
std::u16string_view V(const qor::kelp::StringBase &s) {
  // The view points into the string's own buffer and is valid only while that string lives
  // unchanged.
  return s.CStr() ? std::u16string_view(s.CStr(), s.Length()) : std::u16string_view();
}

// An empty text counts as ASCII.
bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

char16_t FoldChar(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Orders ASCII names as if A to Z were lowered, without building strings.
bool AsciiNoCaseLess(std::u16string_view a, std::u16string_view b) {
  // Folds only A to Z; when one name is a prefix of the other the shorter sorts first, e.g. "Name"
  // before "name_x".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = FoldChar(a[i]), y = FoldChar(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// A sorted index of ASCII names (an entity has a few dozen attributes: a
// vector beats a tree of nodes here). The first entry of a name stays.
template <class T>
class NameIndex {
 public:
  // Keeps entries sorted in the folded order; a name equal to one present ignoring case is
  // dropped, so after "Size" and then "SIZE" only "Size" is found. The view keys must outlive the
  // index.
  void Add(std::u16string_view name, T *item) {
    auto it = LowerBound(name);
    if (it != entries_.end() && !AsciiNoCaseLess(name, it->first)) return;
    entries_.insert(it, {name, item});
  }
  // Finds a name ignoring ASCII case; any exact-case check is left to the caller.
  T *Find(std::u16string_view name) const {
    auto it = LowerBound(name);
    return it != entries_.end() && !AsciiNoCaseLess(name, it->first) ? it->second : nullptr;
  }

 private:
  using Entry = std::pair<std::u16string_view, T *>;
  typename std::vector<Entry>::const_iterator LowerBound(std::u16string_view name) const {
    return std::lower_bound(entries_.begin(), entries_.end(), name,
                            [](const Entry &e, std::u16string_view n) { return AsciiNoCaseLess(e.first, n); });
  }
  std::vector<Entry> entries_;
};

// Names compare without case as the string library does; plain ASCII names
// (nearly all) are decided here without building strings.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  bool ascii = true;
  // Scans the common prefix while both sides stay below 0x80, answering false at the first ASCII
  // mismatch.
  for (size_t i = 0; ascii && i < a.size() && i < b.size(); ++i) {
    if (a[i] >= 0x80 || b[i] >= 0x80) {
      ascii = false;
    } else if (fold(a[i]) != fold(b[i])) {
      return false;
    }
  }
  // Equal ASCII texts of equal length, e.g. "Abc" and "aBC".
  if (ascii && a.size() == b.size()) return true;
  // With differing lengths, an ASCII first extra character decides false, e.g. "ab" against "abc".
  if (ascii && (a.size() > b.size() ? a[b.size()] : b[a.size()]) < 0x80) return false;
  // A non-ASCII character in the prefix or in that extra position leaves the answer to the string
  // library's case-insensitive compare.
  return qor::kelp::StringBase(a.data(), uint32_t(a.size())).CompareNoCase(std::u16string(b).c_str()) == 0;
}

// The name with A to Z lowered; false for a name beyond ASCII.
bool FoldAscii(std::u16string_view name, std::u16string &folded) {
  // Stops at the first non-ASCII character with folded only partly lowered; callers use folded
  // only when the answer is true.
  folded = name;
  for (char16_t &c : folded) {
    if (c >= 0x80) return false;
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return true;
}

}  // namespace

// Maps item values to names; items are kept ordered by value, which is the order Dump lists them
// in.
class HostEnumeration final : public DataCache::IEnumerationDa {
 public:
  HostEnumeration(std::u16string name, bool builtIn) : name_(std::move(name)), builtIn_(builtIn) {}
  virtual ~HostEnumeration() = default;
  qor::kelp::StringBase GetName() override { return qor::kelp::StringBase(name_.c_str()); }
  // An unknown value answers an empty string rather than throwing.
  qor::kelp::StringBase GetItemName(int32_t value) override {
    auto it = items_.find(value);
    return it == items_.end() ? qor::kelp::StringBase() : qor::kelp::StringBase(it->second.c_str());
  }
  // An item name already present ignoring case throws eWrongInputDa; a value already present takes
  // the new name, replacing the old one.
  void AddItem(const qor::kelp::StringBase &itemName, const int32_t &index) override {
    for (const auto &item : items_) {
      if (SameNoCase(item.second, U(itemName))) throw DataCache::eWrongInputDa;  // an item name twice
    }
    items_[index] = U(itemName);
  }
  // Unlike AddItem, the name must match exactly, case included; no match throws eNoDefinedValueDa.
  int32_t GetItemValue(const qor::kelp::StringBase &itemName) override {
    for (const auto &item : items_) {
      if (item.second == U(itemName)) return item.first;
    }
    throw DataCache::eNoDefinedValueDa;
  }

  const std::u16string &name() const { return name_; }
  bool builtIn() const { return builtIn_; }
  const std::map<int32_t, std::u16string> &items() const { return items_; }

 private:
  std::u16string name_;
  bool builtIn_;
  std::map<int32_t, std::u16string> items_;
};

// Attributes and relations share this type: value type 9 marks a relation, which uses target,
// bounds, kind and inverse, while other attributes may carry a base and an enumeration. HostEntity
// and HostModel set the fields directly.
class HostAttribute final : public DataCache::IAttributeDa {
 public:
  HostAttribute(HostModel &model, HostEntity *owner, std::u16string name, std::u16string baseName, int32_t valueType,
                bool scalar)
      : model_(model),
        owner_(owner),
        name_(name.c_str()),
        baseName_(baseName.c_str()),
        valueType_(valueType),
        scalar_(scalar) {}
  virtual ~HostAttribute() = default;

  qor::kelp::StringBase GetName() override { return name_; }
  qor::kelp::StringBase GetBaseName() override { return baseName_; }
  int32_t GetValueType() override { return valueType_; }
  int32_t IsScalar() override { return scalar_ ? 1 : 0; }
  DataCache::IAttributeDa *GetBaseAttribute() override { return base_; }
  DataCache::IEnumerationDa *GetEnumeration() override { return enumeration_; }
  DataCache::IEntityDa *GetTargetEntity(int32_t &value) override;
  DataCache::IAttributeDa *GetInverse() override { return inverse_; }
  void SetInverse(const qor::kelp::StringBase &targetEntityName, const qor::kelp::StringBase &inverseName) override;
  DataCache::IEntityDa *GetOwnerEntity() override;
  const qor::kelp::StringBase &Name() override { return name_; }
  const qor::kelp::StringBase &BaseName() override { return baseName_; }
  // The host keeps a relation under the server's relation name.
  qor::kelp::StringBase GetRelationName() override {
    // Only relations answer a relation name, their own one, derived relations included.
    return valueType_ == 9 ? name_ : qor::kelp::StringBase();
  }

  std::u16string_view name() const { return V(name_); }
  std::u16string_view baseName() const { return V(baseName_); }

  HostModel &model_;
  HostEntity *owner_;
  qor::kelp::StringBase name_;
  qor::kelp::StringBase baseName_;
  int32_t valueType_;
  bool scalar_;
  // Set only for derived attributes and relations, pointing at an attribute of the supertype.
  HostAttribute *base_ = nullptr;
  HostEnumeration *enumeration_ = nullptr;
  HostEntity *target_ = nullptr;
  HostAttribute *inverse_ = nullptr;
  // Bounds are kept as given; a relation made with maximum 1 is scalar.
  int64_t minimum_ = 0;
  int64_t maximum_ = 0;
  int32_t relationKind_ = 0;
};

// Entities are owned by the model, so reference counting does nothing and answers 1.
class HostEntity final : public DataCache::IEntityDa {
 public:
  HostEntity(HostModel &model, std::u16string name, HostEntity *super, int32_t kind, bool builtIn)
      : model_(model), name_(name.c_str()), super_(super), kind_(kind), builtIn_(builtIn) {}
  virtual ~HostEntity() = default;

  // Answers no interface for every id, clearing out when it is given.
  int32_t QueryInterface(const DataCache::InterfaceIdDa &, void **out) override {
    if (out) *out = nullptr;
    return int32_t(0x80004002u);
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  qor::kelp::StringBase GetName() override { return name_; }
  int32_t GetAttributeCount() override { return int32_t(attributes_.size()); }
  // Zero-based here, while GetAttributeIndex answers one-based positions with 0 for none.
  DataCache::IAttributeDa *GetAttribute(int32_t index) override {
    if (index < 0 || size_t(index) >= attributes_.size()) throw DataCache::eIllegalPositionDa;
    return attributes_[size_t(index)].get();
  }
  // Slots 6 and 7 compare exactly, 8 and 9 without case.
  DataCache::IAttributeDa *LookupAttribute(const qor::kelp::StringBase &name) override { return ByName(V(name), true); }
  DataCache::IAttributeDa *LookupBaseAttribute(const qor::kelp::StringBase &baseName) override {
    return ByBaseName(V(baseName), true);
  }
  DataCache::IAttributeDa *FindAttribute(const qor::kelp::StringBase &name) override { return ByName(V(name), false); }
  DataCache::IAttributeDa *FindAttributeByBaseName(const qor::kelp::StringBase &baseName) override {
    return ByBaseName(V(baseName), false);
  }

  DataCache::IAttributeDa *CreateDerivedAttribute(const qor::kelp::StringBase &name,
                                                  const qor::kelp::StringBase &baseName) override {
    // The base is looked up only among the direct supertype's attributes, by base name ignoring
    // case; no supertype, no match or a relation as base throws eNoAttributeDa.
    HostAttribute *base = super_ ? super_->ByBaseName(V(baseName), false) : nullptr;
    if (!base || base->valueType_ == 9) throw DataCache::eNoAttributeDa;
    // The new attribute takes the given base name text and the base's value type, scalar flag and
    // enumeration.
    HostAttribute *a = Add(U(name), U(baseName), base->valueType_, base->scalar_);
    a->base_ = base;
    a->enumeration_ = base->enumeration_;
    return a;
  }
  DataCache::IAttributeDa *CreateDerivedRelation(const qor::kelp::StringBase &name,
                                                 const qor::kelp::StringBase &baseRelationName,
                                                 DataCache::IEntityDa *target) override {
    HostAttribute *base = super_ ? super_->ByBaseName(V(baseRelationName), false) : nullptr;
    if (!base || base->valueType_ != 9) throw DataCache::eNoAttributeDa;
    // The target must be this model's own entity object.
    HostEntity *to = Known(target);
    // Bounds and kind come from the base relation, the target from the call.
    HostAttribute *a = Add(U(name), U(baseRelationName), 9, base->scalar_);
    a->base_ = base;
    a->target_ = to;
    a->minimum_ = base->minimum_;
    a->maximum_ = base->maximum_;
    a->relationKind_ = base->relationKind_;
    return a;
  }
  DataCache::IAttributeDa *CreateDerivedRelationByName(const qor::kelp::StringBase &name,
                                                       const qor::kelp::StringBase &baseRelationName,
                                                       const qor::kelp::StringBase &targetName) override {
    // An unknown target name reaches CreateDerivedRelation as null, which throws eNoEntityDa.
    return CreateDerivedRelation(name, baseRelationName, model_.Find(V(targetName)));
  }
  DataCache::IAttributeDa *CreateRelationByName(const qor::kelp::StringBase &name,
                                                const qor::kelp::StringBase &targetName, int64_t minimum,
                                                int64_t maximum, int32_t kind) override {
    return CreateRelation(name, model_.Find(V(targetName)), minimum, maximum, kind);
  }
  DataCache::IAttributeDa *CreateRelation(const qor::kelp::StringBase &name, DataCache::IEntityDa *target,
                                          int64_t minimum, int64_t maximum, int32_t kind) override {
    HostEntity *to = Known(target);
    // A relation made here has an empty base name, so base-name lookups never find it; it is
    // scalar only when maximum is 1.
    HostAttribute *a = Add(U(name), u"", 9, maximum == 1);
    a->target_ = to;
    a->minimum_ = minimum;
    a->maximum_ = maximum;
    a->relationKind_ = kind;
    return a;
  }
  DataCache::IAttributeDa *CreateEnumAttribute(const qor::kelp::StringBase &name, DataCache::IEnumerationDa *enumeration,
                                               int32_t flags, int32_t count) override {
    if (!enumeration) throw DataCache::eNoEnumerationDa;
    // The value type is 3 and the enumeration is cast to this host's type, so it has to be one of
    // this model's enumerations.
    HostAttribute *a = Add(U(name), u"", 3, count == 1);
    a->enumeration_ = static_cast<HostEnumeration *>(enumeration);
    return a;
  }
  DataCache::IAttributeDa *CreateAttribute(const qor::kelp::StringBase &name, int32_t valueType, int32_t flags,
                                           int32_t count) override {
    // Value types 1 to 8 only; 9 is left to the relation calls.
    if (valueType < 1 || valueType > 8) throw DataCache::eWrongValueTypeDa;
    return Add(U(name), u"", valueType, count == 1);
  }
  int32_t GetSubtypeCount() override { return int32_t(Subtypes().size()); }
  // The subtype list is rebuilt by scanning the model on each call, in the order entities were
  // added, so an index holds only while no entity is added or removed.
  DataCache::IEntityDa *GetSubtype(int32_t index) override {
    std::vector<HostEntity *> subtypes = Subtypes();
    if (index < 0 || size_t(index) >= subtypes.size()) throw DataCache::eIllegalPositionDa;
    return subtypes[size_t(index)];
  }
  DataCache::IEntityDa *GetSupertype() override { return super_; }
  // The root of the supertype chain, or null for an entity that has no supertype.
  DataCache::IEntityDa *GetBaseEntity() override {
    HostEntity *e = this;
    while (e->super_) e = e->super_;
    return e == this ? nullptr : e;
  }
  DataCache::IModelDa *GetModel() override { return &model_; }
  int32_t GetKind() override { return kind_; }
  const qor::kelp::StringBase &Name() override { return name_; }
  DataCache::IAttributeDa *ResolveAttribute(const qor::kelp::StringBase &name) override {
    // The nearest entity along the supertype chain that has the name, ignoring case, wins.
    for (HostEntity *e = this; e; e = e->super_) {
      if (HostAttribute *a = e->ByName(V(name), false)) return a;
    }
    return nullptr;
  }
  int32_t GetAttributeIndex(const qor::kelp::StringBase &name) override {
    // A linear scan ignoring case that answers the position plus one.
    for (size_t i = 0; i < attributes_.size(); ++i) {
      if (SameNoCase(attributes_[i]->name(), V(name))) return int32_t(i + 1);
    }
    return 0;
  }

  // Names beyond ASCII are rare: once an entity has one, its attributes are
  // compared one by one; otherwise the indexes answer (the first attribute
  // of a name wins, as the scan would have it).
  HostAttribute *ByName(std::u16string_view name, bool exact) const {
    // With an ASCII query and only ASCII names, the case-insensitive index answers and an exact
    // lookup then rejects a hit whose case differs; since Add refuses a second name equal ignoring
    // case, the index holds every name.
    if (!hasWideNames_ && IsAscii(name)) {
      HostAttribute *found = byName_.Find(name);
      return found && exact && found->name() != name ? nullptr : found;
    }
    for (const auto &a : attributes_) {
      if (exact ? a->name() == name : SameNoCase(a->name(), name)) return a.get();
    }
    return nullptr;
  }
  HostAttribute *ByBaseName(std::u16string_view baseName, bool exact) const {
    // An empty base name never matches, which keeps attributes without a base name out of base
    // lookups.
    if (baseName.empty()) return nullptr;
    if (!hasWideNames_ && IsAscii(baseName)) {
      HostAttribute *found = byBaseName_.Find(baseName);
      // Base names may repeat ignoring case and the index keeps only the first, so an exact lookup
      // whose hit differs in case falls through to the scan: with base names "Size" then "size",
      // looking up "size" exactly finds "Size" in the index and the second attribute in the scan.
      if (!found || !exact || found->baseName() == baseName) return found;
    }
    for (const auto &a : attributes_) {
      if (exact ? a->baseName() == baseName : SameNoCase(a->baseName(), baseName)) return a.get();
    }
    return nullptr;
  }
  // A base attribute or relation of the built-in model.
  HostAttribute *AddBase(const std::u16string &name, int32_t valueType, bool scalar) {
    // Built-in attributes use their name as base name, so both kinds of lookup find them.
    return Add(name, name, valueType, scalar);
  }

  std::u16string_view name() const { return V(name_); }
  HostEntity *super() const { return super_; }
  bool builtIn() const { return builtIn_; }
  int32_t kind() const { return kind_; }
  const std::vector<std::unique_ptr<HostAttribute>> &attributes() const { return attributes_; }

 private:
  HostAttribute *Add(const std::u16string &name, const std::u16string &baseName, int32_t valueType, bool scalar) {
    // An empty name throws eWrongInputDa and a name present ignoring case throws
    // eAttributeExistsAlreadyDa; base names are not checked for repeats.
    if (name.empty()) throw DataCache::eWrongInputDa;
    if (ByName(name, false)) throw DataCache::eAttributeExistsAlreadyDa;
    // The vector holds pointers, so growing it never moves an attribute and the index views into
    // its strings stay valid.
    attributes_.push_back(std::make_unique<HostAttribute>(model_, this, name, baseName, valueType, scalar));
    HostAttribute *added = attributes_.back().get();
    // The keys are the attribute's own texts, which live as long as it.
    if (IsAscii(added->name()) && IsAscii(added->baseName())) {
      byName_.Add(added->name(), added);
      if (!added->baseName().empty()) byBaseName_.Add(added->baseName(), added);
    } else {
      // One non-ASCII name or base name turns both indexes off for this entity for good; every
      // later lookup scans.
      hasWideNames_ = true;
    }
    return added;
  }
  HostEntity *Known(DataCache::IEntityDa *entity) const {
    // Null throws, and so does any object other than the one this model keeps under that name.
    if (!entity) throw DataCache::eNoEntityDa;
    HostEntity *found = model_.Find(V(entity->Name()));
    if (found != entity) throw DataCache::eNoEntityDa;  // not one of this model's entities
    return found;
  }
  std::vector<HostEntity *> Subtypes() const;

  HostModel &model_;
  qor::kelp::StringBase name_;
  HostEntity *super_;
  int32_t kind_;
  bool builtIn_;
  std::vector<std::unique_ptr<HostAttribute>> attributes_;
  // ASCII names and base names, ordered as if A to Z were lowered.
  NameIndex<HostAttribute> byName_;
  NameIndex<HostAttribute> byBaseName_;
  bool hasWideNames_ = false;  // a name or base name beyond ASCII: the indexes are not used
};

DataCache::IEntityDa *HostAttribute::GetTargetEntity(int32_t &value) {
  // The out value is always set to 0.
  value = 0;
  return target_;
}

DataCache::IEntityDa *HostAttribute::GetOwnerEntity() { return owner_; }

// Only relations take an inverse; the target entity is found by its exact name and the inverse on
// it by name ignoring case, and it must be a relation. Only this side is linked; the inverse's own
// inverse stays as it was.
void HostAttribute::SetInverse(const qor::kelp::StringBase &targetEntityName, const qor::kelp::StringBase &inverseName) {
  if (valueType_ != 9) throw DataCache::eWrongAttributeTypeDa;
  HostEntity *target = model_.Find(V(targetEntityName));
  if (!target) throw DataCache::eNoEntityDa;
  HostAttribute *inverse = target->ByName(V(inverseName), false);
  if (!inverse || inverse->valueType_ != 9) throw DataCache::eNoAttributeDa;
  inverse_ = inverse;
}

std::vector<HostEntity *> HostEntity::Subtypes() const { return model_.SubtypesOf(this); }

namespace {

// A row: owning base entity, attribute name, value type code and whether it is scalar.
struct BaseAttr {
  const char16_t *entity;
  const char16_t *name;
  int32_t valueType;
  bool scalar;
};
// Each row adds one base attribute after the common ones; "datatype" and "sequence_representation"
// are matched by name to get the built-in enumerations.
const BaseAttr kBaseAttributes[] = {
    {u"aomeasurement", u"measurement_begin", 7, true},
    {u"aomeasurement", u"measurement_end", 7, true},
    {u"aomeasurementquantity", u"datatype", 3, true},
    {u"aomeasurementquantity", u"rank", 3, true},
    {u"aomeasurementquantity", u"dimension", 3, false},
    {u"aomeasurementquantity", u"type_size", 3, true},
    {u"aomeasurementquantity", u"interpolation", 3, true},
    {u"aomeasurementquantity", u"minimum", 6, true},
    {u"aomeasurementquantity", u"maximum", 6, true},
    {u"aomeasurementquantity", u"average", 6, true},
    {u"aomeasurementquantity", u"standard_deviation", 6, true},
    {u"aosubmatrix", u"number_of_rows", 3, true},
    {u"aolocalcolumn", u"global_flag", 2, true},
    {u"aolocalcolumn", u"independent", 2, true},
    {u"aolocalcolumn", u"minimum", 6, true},
    {u"aolocalcolumn", u"maximum", 6, true},
    {u"aolocalcolumn", u"sequence_representation", 3, true},
    {u"aolocalcolumn", u"generation_parameters", 6, false},
    {u"aolocalcolumn", u"raw_datatype", 3, true},
    {u"aolocalcolumn", u"values", 6, false},
    {u"aolocalcolumn", u"flags", 2, false},
    {u"aounit", u"factor", 6, true},
    {u"aounit", u"offset", 6, true},
    {u"aoquantity", u"default_rank", 3, true},
    {u"aoquantity", u"default_dimension", 3, false},
    {u"aoquantity", u"default_datatype", 3, true},
    {u"aoquantity", u"default_type_size", 3, true},
    {u"aoquantity", u"default_mq_name", 8, true},
    {u"aophysicaldimension", u"length_exp", 3, true},
    {u"aophysicaldimension", u"mass_exp", 3, true},
    {u"aophysicaldimension", u"time_exp", 3, true},
    {u"aophysicaldimension", u"current_exp", 3, true},
    {u"aophysicaldimension", u"temperature_exp", 3, true},
    {u"aophysicaldimension", u"molar_amount_exp", 3, true},
    {u"aophysicaldimension", u"luminous_intensity_exp", 3, true},
    {u"aofile", u"location", 8, true},
    {u"aofile", u"size", 4, true},
    {u"aofile", u"original_filename", 8, true},
    {u"aoparameter", u"parameter_datatype", 3, true},
    {u"aoparameter", u"pvalue", 8, true},
    {u"aoenvironment", u"max_test_level", 3, true},
    {u"aoenvironment", u"base_model_version", 8, true},
    {u"aoenvironment", u"application_model_type", 8, true},
    {u"aoenvironment", u"application_model_version", 8, true},
    {u"aoenvironment", u"timezone", 8, true},
};

// A relation row; maximum 1 makes it scalar.
struct BaseRel {
  const char16_t *entity;
  const char16_t *name;
  const char16_t *target;
  int64_t minimum;
  int64_t maximum;
  const char16_t *inverse;  // the base relation of the other side, or null
};
// parent_test and test have no inverse here: the host's base model leaves
// them open, and the plug-in supplies "children" for both.
const BaseRel kBaseRelations[] = {
    {u"aotest", u"children", u"aosubtest", 0, -1, nullptr},
    {u"aosubtest", u"parent_test", u"aotest", 1, 1, nullptr},
    {u"aosubtest", u"children", u"aomeasurement", 0, -1, nullptr},
    {u"aomeasurement", u"test", u"aosubtest", 1, 1, nullptr},
    {u"aomeasurement", u"measurement_quantities", u"aomeasurementquantity", 0, -1, u"measurement"},
    {u"aomeasurement", u"submatrices", u"aosubmatrix", 0, -1, u"measurement"},
    {u"aomeasurement", u"units_under_test", u"aounitundertest", 0, -1, nullptr},
    {u"aomeasurement", u"equipments", u"aotestequipment", 0, -1, nullptr},
    {u"aomeasurementquantity", u"measurement", u"aomeasurement", 1, 1, u"measurement_quantities"},
    {u"aomeasurementquantity", u"local_columns", u"aolocalcolumn", 0, -1, u"measurement_quantity"},
    {u"aomeasurementquantity", u"unit", u"aounit", 0, 1, nullptr},
    {u"aomeasurementquantity", u"quantity", u"aoquantity", 0, 1, nullptr},
    {u"aosubmatrix", u"measurement", u"aomeasurement", 1, 1, u"submatrices"},
    {u"aosubmatrix", u"local_columns", u"aolocalcolumn", 0, -1, u"submatrix"},
    {u"aolocalcolumn", u"submatrix", u"aosubmatrix", 1, 1, u"local_columns"},
    {u"aolocalcolumn", u"measurement_quantity", u"aomeasurementquantity", 1, 1, u"local_columns"},
    {u"aounit", u"phys_dimension", u"aophysicaldimension", 1, 1, nullptr},
    {u"aounit", u"measurement_quantities", u"aomeasurementquantity", 0, -1, nullptr},
    {u"aoquantity", u"measurement_quantities", u"aomeasurementquantity", 0, -1, nullptr},
    {u"aoquantity", u"default_unit", u"aounit", 0, 1, nullptr},
    {u"aoparameterset", u"parameters", u"aoparameter", 0, -1, u"parameter_set"},
    {u"aoparameter", u"parameter_set", u"aoparameterset", 1, 1, u"parameters"},
    {u"aoparameter", u"unit", u"aounit", 0, 1, nullptr},
};

// Each of these gets the six common attributes before its own.
const char16_t *const kBaseEntities[] = {
    u"aoany",         u"aoenvironment",  u"aotest",          u"aosubtest",      u"aomeasurement",
    u"aomeasurementquantity", u"aosubmatrix", u"aolocalcolumn", u"aounit",       u"aoquantity",
    u"aophysicaldimension",   u"aofile",      u"aoparameterset", u"aoparameter", u"aounitundertest",
    u"aotestequipment",       u"aonamemap",   u"aoattributemap",
};

// Paired by position with the value types in BuildBaseModel, so both lists must keep the same
// order and length.
const char16_t *const kSequenceEntities[] = {u"byte_sequence",   u"short_sequence",  u"long_sequence",
                                             u"float_sequence",  u"double_sequence", u"time_sequence",
                                             u"string_sequence"};

// An item's value is its position here, so the order fixes the values.
const char16_t *const kDataTypeItems[] = {
    u"DT_UNKNOWN",  u"DT_STRING",  u"DT_SHORT",    u"DT_FLOAT",    u"DT_BOOLEAN", u"DT_BYTE",
    u"DT_LONG",     u"DT_DOUBLE",  u"DT_LONGLONG", u"DT_ID",       u"DT_DATE",    u"DT_BYTESTR",
    u"DT_BLOB",     u"DT_COMPLEX", u"DT_DCOMPLEX", u"DS_STRING",   u"DS_SHORT",   u"DS_FLOAT",
    u"DS_BOOLEAN",  u"DS_BYTE",    u"DS_LONG",     u"DS_DOUBLE",   u"DS_LONGLONG", u"DS_COMPLEX",
    u"DS_DCOMPLEX", u"DS_ID",      u"DS_DATE",     u"DS_BYTESTR",  u"DT_EXTERNALREFERENCE",
    u"DS_EXTERNALREFERENCE",       u"DT_ENUM",     u"DS_ENUM",
};

// As with the data types, positions are the item values.
const char16_t *const kRepresentationItems[] = {
    u"explicit",          u"implicit_constant",       u"implicit_linear",       u"implicit_saw",
    u"raw_linear",        u"raw_polynomial",          u"formula",               u"external_component",
    u"raw_linear_external", u"raw_polynomial_external", u"raw_linear_calibrated", u"raw_linear_calibrated_external",
};

struct KindByBase {
  const char16_t *base;
  int32_t kind;
};
// An entity whose supertype chain ends at one of these base entities gets the paired kind.
const KindByBase kKinds[] = {{u"aolocalcolumn", 3},
                             {u"aosubmatrix", 4},
                             {u"aomeasurementquantity", 5},
                             {u"aomeasurement", 6}};

}  // namespace

// Every model starts out holding the built-in model.
HostModel::HostModel() { BuildBaseModel(); }
HostModel::~HostModel() = default;

void HostModel::BuildBaseModel() {
  // The two built-in enumerations are made first so that base attributes can point at them.
  auto datatype = std::make_unique<HostEnumeration>(u"datatype", true);
  for (int32_t i = 0; i < int32_t(std::size(kDataTypeItems)); ++i) {
    datatype->AddItem(qor::kelp::StringBase(kDataTypeItems[i]), i);
  }
  HostEnumeration *datatypeEnum = datatype.get();
  enumerations_.push_back(std::move(datatype));
  auto representation = std::make_unique<HostEnumeration>(u"seq_rep_enum", true);
  for (int32_t i = 0; i < int32_t(std::size(kRepresentationItems)); ++i) {
    representation->AddItem(qor::kelp::StringBase(kRepresentationItems[i]), i);
  }
  HostEnumeration *representationEnum = representation.get();
  enumerations_.push_back(std::move(representation));

  // All base entities exist before any relation is added, since relations look up their targets.
  for (const char16_t *name : kBaseEntities) AddEntity(name, nullptr, true);
  // Base attributes every base entity has, then those of single entities.
  const BaseAttr common[] = {{nullptr, u"id", 4, true},          {nullptr, u"name", 8, true},
                             {nullptr, u"version", 8, true},     {nullptr, u"description", 8, true},
                             {nullptr, u"version_date", 7, true}, {nullptr, u"mime_type", 8, true}};
  for (const char16_t *entity : kBaseEntities) {
    // Entities are found by exact name, so the tables must spell them as kBaseEntities does.
    for (const BaseAttr &a : common) Find(entity)->AddBase(a.name, a.valueType, a.scalar);
  }
  for (const BaseAttr &a : kBaseAttributes) {
    HostAttribute *added = Find(a.entity)->AddBase(a.name, a.valueType, a.scalar);
    if (std::u16string(a.name) == u"datatype") added->enumeration_ = datatypeEnum;
    if (std::u16string(a.name) == u"sequence_representation") added->enumeration_ = representationEnum;
  }
  for (const BaseRel &r : kBaseRelations) {
    // Built-in relations get kind 2 and are scalar when maximum is 1.
    HostAttribute *added = Find(r.entity)->AddBase(r.name, 9, r.maximum == 1);
    added->target_ = Find(r.target);
    added->minimum_ = r.minimum;
    added->maximum_ = r.maximum;
    added->relationKind_ = 2;
  }
  // Inverses are linked in a second pass because a relation's inverse may come later in the table,
  // e.g. measurement_quantities on aomeasurement and measurement on aomeasurementquantity; each
  // side names the other.
  for (const BaseRel &r : kBaseRelations) {
    if (r.inverse) Find(r.entity)->ByName(r.name, true)->inverse_ = Find(r.target)->ByName(r.inverse, true);
  }
  // Each value sequence carries its values in one attribute of its type.
  const int32_t sequenceTypes[] = {1, 2, 3, 5, 6, 7, 8};
  // AddEntity works out kind 2 for these through KindFor.
  for (size_t i = 0; i < std::size(kSequenceEntities); ++i) {
    AddEntity(kSequenceEntities[i], nullptr, true)->AddBase(u"values", sequenceTypes[i], false);
  }
  // KindFor gives this entity kind 7.
  AddEntity(u"host_annotation", nullptr, true);
  // The one ordinary entity a fresh host model has; a model load removes it.
  AddEntity(u"environment", Find(u"aoenvironment"), false);
}

// Kinds are fixed when an entity is added, so a mark affects only entities added after it.
void HostModel::MarkNoServerValues(const std::u16string &name) { noServerValues_.push_back(name); }

bool HostModel::HasEntity(const std::u16string &name) const { return Find(name) != nullptr; }

// Checks run in order: a marked name ignoring case gives 1, a sequence name exactly 2,
// host_annotation 7, then the root of the supertype chain; e.g. an entity under "MyMeas" under
// aomeasurement gets 6. An entity without a supertype gets 0 unless one of the first three
// applies.
int32_t HostModel::KindFor(const std::u16string &name, HostEntity *super) const {
  for (const std::u16string &marked : noServerValues_) {
    if (SameNoCase(marked, name)) return 1;
  }
  for (const char16_t *sequence : kSequenceEntities) {
    if (name == sequence) return 2;
  }
  if (name == u"host_annotation") return 7;
  HostEntity *root = super;
  while (root && root->super()) root = root->super();
  for (const KindByBase &k : kKinds) {
    if (root && root->name() == k.base) return k.kind;
  }
  return 0;
}

// Exact-case lookup, unlike the case-insensitive duplicate check in AddEntity.
HostEntity *HostModel::Find(std::u16string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

// Direct subtypes only, in the order they were added.
std::vector<HostEntity *> HostModel::SubtypesOf(const HostEntity *entity) const {
  std::vector<HostEntity *> out;
  for (const auto &e : entities_) {
    if (e->super() == entity) out.push_back(e.get());
  }
  return out;
}

HostEntity *HostModel::AddEntity(const std::u16string &name, HostEntity *super, bool builtIn) {
  if (name.empty()) throw DataCache::eWrongInputDa;
  std::u16string folded;
  const bool ascii = FoldAscii(name, folded);
  // Names equal ignoring case throw: ASCII names are checked through the folded map, others by
  // scanning with SameNoCase.
  if (ascii && byFolded_.count(folded)) throw DataCache::eEntityExistsAlreadyDa;
  if (!ascii) {
    for (const auto &e : entities_) {
      if (SameNoCase(e->name(), name)) throw DataCache::eEntityExistsAlreadyDa;
    }
  }
  // The kind is worked out once here, from the name and the supertype.
  entities_.push_back(std::make_unique<HostEntity>(*this, name, super, KindFor(name, super), builtIn));
  byName_[name] = entities_.back().get();
  // Only ASCII names enter the folded map.
  if (ascii) byFolded_[folded] = entities_.back().get();
  return entities_.back().get();
}

// Answers no interface for every id, clearing out when it is given.
int32_t HostModel::QueryInterface(const DataCache::InterfaceIdDa &, void **out) {
  if (out) *out = nullptr;
  return int32_t(0x80004002u);
}

// Throws where FindEntity answers null.
DataCache::IEntityDa *HostModel::GetEntity(const qor::kelp::StringBase &name) {
  HostEntity *e = Find(V(name));
  if (!e) throw DataCache::eNoEntityDa;
  return e;
}

DataCache::IEntityDa *HostModel::FindEntity(const qor::kelp::StringBase &name) { return Find(V(name)); }

DataCache::IEntityDa *HostModel::CreateEntityByBaseName(const qor::kelp::StringBase &name,
                                                        const qor::kelp::StringBase &baseEntityName, int32_t flags) {
  // The base is found by exact name and may be any entity, built-in or not.
  HostEntity *base = Find(V(baseEntityName));
  if (!base) throw DataCache::eNoSupertypeDa;
  return AddEntity(U(name), base, false);
}

DataCache::IEntityDa *HostModel::CreateEntity(const qor::kelp::StringBase &name, DataCache::IEntityDa *baseEntity,
                                              int32_t flags) {
  // A null base, or an object other than this model's entity under its name, throws
  // eNoSupertypeDa.
  if (!baseEntity) throw DataCache::eNoSupertypeDa;
  HostEntity *base = Find(V(baseEntity->Name()));
  if (base != baseEntity) throw DataCache::eNoSupertypeDa;  // not one of this model's entities
  return AddEntity(U(name), base, false);
}

void HostModel::RemoveEntity(const qor::kelp::StringBase &name) {
  // The name must match exactly; built-in entities and entities that still have subtypes are
  // refused.
  auto it = std::find_if(entities_.begin(), entities_.end(), [&](const auto &e) { return e->name() == U(name); });
  if (it == entities_.end()) throw DataCache::eNoEntityDa;
  if ((*it)->builtIn()) throw DataCache::eFlagPreventsOperationDa;
  for (const auto &e : entities_) {
    if (e->super() == it->get()) throw DataCache::eEntityNotEmptyDa;  // it has subtypes
  }
  byName_.erase(std::u16string((*it)->name()));
  std::u16string folded;
  if (FoldAscii((*it)->name(), folded)) byFolded_.erase(folded);
  // Moved to removed_ rather than destroyed, so pointers to it already handed out still point at a
  // live object.
  removed_.push_back(std::move(*it));
  entities_.erase(it);
}

int32_t HostModel::GetEnumerationCount() { return int32_t(enumerations_.size()); }

// The two built-in enumerations come first.
DataCache::IEnumerationDa *HostModel::GetEnumerationAt(int32_t index) {
  if (index < 0 || size_t(index) >= enumerations_.size()) throw DataCache::eIllegalPositionDa;
  return enumerations_[size_t(index)].get();
}

// An empty name throws eWrongInputDa; a name present ignoring case throws eEntityExistsAlreadyDa.
DataCache::IEnumerationDa *HostModel::CreateEnumeration(const qor::kelp::StringBase &name) {
  if (U(name).empty()) throw DataCache::eWrongInputDa;
  for (const auto &e : enumerations_) {
    if (SameNoCase(e->name(), U(name))) throw DataCache::eEntityExistsAlreadyDa;
  }
  enumerations_.push_back(std::make_unique<HostEnumeration>(U(name), false));
  return enumerations_.back().get();
}

// The texts are only stored, for Dump.
void HostModel::SetBaseModel(const qor::kelp::StringBase &kind, const qor::kelp::StringBase &version) {
  baseKind_ = U(kind);
  baseVersion_ = U(version);
}

// Built-ins are left out, and enumerations, entities and attributes are each sorted by name in
// UTF-16 code-unit order, case included, so the text does not depend on creation order; an empty
// base model part prints "-".
std::string HostModel::Dump() const {
  std::ostringstream out;
  out << "basemodel " << (baseKind_.empty() ? "-" : Utf8(baseKind_)) << ' '
      << (baseVersion_.empty() ? "-" : Utf8(baseVersion_)) << '\n';
  std::vector<const HostEnumeration *> enumerations;
  for (const auto &e : enumerations_) {
    if (!e->builtIn()) enumerations.push_back(e.get());
  }
  std::sort(enumerations.begin(), enumerations.end(),
            [](const HostEnumeration *a, const HostEnumeration *b) { return a->name() < b->name(); });
  for (const HostEnumeration *e : enumerations) {
    out << "enum " << Utf8(e->name()) << '\n';
    for (const auto &item : e->items()) out << "  " << item.first << ' ' << Utf8(item.second) << '\n';
  }
  std::vector<const HostEntity *> entities;
  for (const auto &e : entities_) {
    if (!e->builtIn()) entities.push_back(e.get());
  }
  std::sort(entities.begin(), entities.end(),
            [](const HostEntity *a, const HostEntity *b) { return a->name() < b->name(); });
  for (const HostEntity *e : entities) {
    out << "entity " << Utf8(e->name()) << " : " << (e->super() ? Utf8(e->super()->name()) : "-") << " kind "
        << e->kind() << '\n';
    std::vector<const HostAttribute *> attributes;
    for (const auto &a : e->attributes()) attributes.push_back(a.get());
    std::sort(attributes.begin(), attributes.end(),
              [](const HostAttribute *a, const HostAttribute *b) { return a->name() < b->name(); });
    for (const HostAttribute *a : attributes) {
      const std::string base = a->baseName().empty() ? "-" : Utf8(a->baseName());
      if (a->valueType_ == 9) {
        // A relation prints as e.g. "  rel kids [children] -> MySub [0..-1] inverse -", with "-"
        // for a missing base name, target or inverse.
        out << "  rel " << Utf8(a->name()) << " [" << base << "] -> "
            << (a->target_ ? Utf8(a->target_->name()) : "-") << " [" << a->minimum_ << ".." << a->maximum_
            << "] inverse " << (a->inverse_ ? Utf8(a->inverse_->name()) : "-") << '\n';
      } else {
        // An attribute prints as e.g. "  attr size [size] type 4 scalar", followed by " enum
        // <name>" when an enumeration is attached.
        out << "  attr " << Utf8(a->name()) << " [" << base << "] type " << a->valueType_
            << (a->scalar_ ? " scalar" : " sequence");
        if (a->enumeration_) out << " enum " << Utf8(a->enumeration_->name());
        out << '\n';
      }
    }
  }
  return out.str();
}

}  // namespace suite_testing::kdshost
