// plugins/Zelt5/plugin/data/Zelt5PluginInstance.cpp - instance objects, their value caches and the key map.
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5KeyInfo.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"

namespace Zelt5 {
namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;

constexpr const char *kInstanceSource = "Zelt5PluginInstance";
constexpr const char *kCacheSource = "Zelt5PluginInstanceCache";

bool SameId(const DataCache::InterfaceIdDa &a, const DataCache::InterfaceIdDa &b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

qor::kelp::StringBase KeyText(const InstanceId &iid, const qor::kelp::StringBase &entityName) {
  qor::kelp::StringBase text;
  KeyInfo::Format(KeyInfo(iid.high, iid.low, entityName), text);
  return text;
}

}  // namespace

// The cache holds its own reference on the entity for its whole life, and the destructor gives it
// back; a null entity is allowed and is simply never counted.
ValueCache::ValueCache(DataCache::IEntityDa *entity) : entity_(entity) {
  if (entity_) entity_->AddRef();
}

// The entries go first, then the reference the constructor took on the entity.
ValueCache::~ValueCache() {
  entries_.clear();
  if (entity_) entity_->Release();
}

// This is a binary search over entries_, which Slot keeps sorted by attribute address under
// std::less (a total order even for unrelated pointers); anything but an exact address match gives
// null.
const ValueCache::Entry *ValueCache::FindEntry(DataCache::IAttributeDa *attribute) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), attribute, [](const Entry &e, DataCache::IAttributeDa *a) {
    return std::less<DataCache::IAttributeDa *>()(e.attribute, a);
  });
  return it != entries_.end() && it->attribute == attribute ? &*it : nullptr;
}

// Returns the value container of the attribute and inserts an empty entry at its sorted place when
// there is none, so entries_ stays ordered for FindEntry.
ToValueContainerDa &ValueCache::Slot(DataCache::IAttributeDa *attribute) {
  // A listing stores its columns mostly in attribute order: past the last entry is a plain append.
  const std::less<DataCache::IAttributeDa *> before;
  // The short path is taken only when the attribute sorts after the last entry and spare capacity
  // is left; every other case goes through the search below, which also catches an attribute
  // already present.
  if (!entries_.empty() && before(entries_.back().attribute, attribute) && entries_.size() < entries_.capacity()) {
    return entries_.emplace_back(attribute).values;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), attribute, [](const Entry &e, DataCache::IAttributeDa *a) {
    return std::less<DataCache::IAttributeDa *>()(e.attribute, a);
  });
  if (it != entries_.end() && it->attribute == attribute) return it->values;
  // Room for every attribute of the entity at the first value.
  if (entries_.capacity() == 0 && entity_) {
    // On the first insert the vector is sized for all attributes of the entity, so that filling
    // one instance's columns does not reallocate up to that count.
    const int32_t count = entity_->GetAttributeCount();
    if (count > 0) {
      // The position is kept as an offset, because reserve invalidates the iterator and it is
      // rebuilt afterwards.
      const auto at = it - entries_.begin();
      entries_.reserve(size_t(count));
      it = entries_.begin() + at;
    }
  }
  // Inserting in the middle shifts the later entries through Entry's move, which swaps the
  // containers instead of copying them.
  return entries_.emplace(it, attribute)->values;
}

const ValueRows::Column *ValueCache::RowColumn(DataCache::IAttributeDa *attribute) const {
  if (!rows_) return nullptr;
  const std::vector<ValueRows::Column> &columns = rows_->columns;
  // Scanning from the last column to the first lets a later column of the same attribute win; a
  // column is skipped when its bit is set in hidden_ (c stays below kMaxColumns).
  for (size_t c = columns.size(); c-- > 0;) {
    const ValueRows::Column &column = columns[c];
    // A column shorter than the listing holds nothing for the rows past its end.
    if (column.attribute == attribute && !(hidden_ >> c & 1u) && row_ < column.values.Rows()) return &column;
  }
  return nullptr;
}

void ValueCache::RowValue(const ValueRows::Column &column, ToValueContainerDa &value) const {
  // A Fill failure is reported as an allocation error, and an invalid value is then marked by the
  // listing's useInvalidFlag and the column's enumeration flag.
  if (!column.values.Fill(row_, value)) throw DataCache::eMemoryAllocError;
  if (!column.values.Valid(row_)) MarkInvalidValue(value, rows_->useInvalidFlag, column.enumeration);
}

void ValueCache::GetRowRange(const ValueRows::Column &column, int start, int count, ToValueContainerDa &out) const {
  // An invalid value is turned into a full container first, so its marked form goes through the
  // container's own window logic.
  if (!column.values.Valid(row_)) {
    ToValueContainerDa value;
    RowValue(column, value);
    value.GetRange(start, count, out);
    return;
  }
  // A valid value is one: the window's checks and copy as GetRange has them.
  if (start < 0 || start > 1) throw DataCache::eIllegalPositionDa;
  if (std::min(1 - start, count) <= 0) {
    out.Clear();
    return;
  }
  ToValueContainerDa part;
  // The row's value is written straight into the one-value buffer of the column's type, and the
  // swap then replaces out's contents.
  if (void *buffer = part.BeginFill(column.values.Type(), 1)) {
    part.EndFill(1);
    column.values.Put(row_, buffer);
  }
  part.Swap(out);
}

void ValueCache::Hide(DataCache::IAttributeDa *attribute) {
  if (!rows_) return;
  // Every column of the attribute gets its bit set, duplicates included, so after this only an
  // entry can answer for the attribute.
  for (size_t c = 0; c < rows_->columns.size(); ++c) {
    if (rows_->columns[c].attribute == attribute) hidden_ |= uint64_t(1) << c;
  }
}

void ValueCache::Store(DataCache::IAttributeDa *attribute, ToValueContainerDa &values) {
  // The ownership check comes before any change, so a wrong attribute leaves the cache untouched.
  if (!attribute || attribute->GetOwnerEntity() != entity_) throw DataCache::eModelContradictionDa;
  if (const ValueRows::Column *column = RowColumn(attribute)) {
    // The caller receives the value stored before, as from an entry.
    ToValueContainerDa before;
    RowValue(*column, before);
    // Hiding the column before Slot creates the entry keeps the rule that no entry duplicates an
    // attribute the row still shows.
    Hide(attribute);
    ToValueContainerDa &slot = Slot(attribute);
    slot.Swap(before);
    slot.Swap(values);
    return;
  }
  // When nothing is shown for the attribute, the caller gets back the earlier entry's values, or
  // an empty container for a new entry.
  Slot(attribute).Swap(values);
}

void ValueCache::StoreCopy(DataCache::IAttributeDa *attribute, const ToValueContainerDa &values) {
  if (!attribute || attribute->GetOwnerEntity() != entity_) throw DataCache::eModelContradictionDa;
  ToValueContainerDa copy(values);
  // A non-empty source whose copy came out with a different count is treated as a failed
  // allocation; an empty source is never checked this way.
  if (values.Count() > 0 && copy.Count() != values.Count()) throw DataCache::eMemoryAllocError;
  // Unlike Store, the value the row showed is dropped here, not handed back.
  Hide(attribute);
  Slot(attribute).Swap(copy);
}

void ValueCache::StoreRow(const std::shared_ptr<const ValueRows> &rows, size_t row) {
  // An attribute counts as held by the new row when some column of it is long enough to reach the
  // row.
  const auto holds = [&](DataCache::IAttributeDa *attribute) {
    for (const ValueRows::Column &column : rows->columns) {
      if (column.attribute == attribute && row < column.values.Rows()) return true;
    }
    return false;
  };
  // A listing of the same columns again, each holding the row, replaces all
  // an earlier one showed: the common case, decided without a search.
  bool replacesAll = rows_ && rows_->columns.size() == rows->columns.size();
  for (size_t c = 0; replacesAll && c < rows->columns.size(); ++c) {
    replacesAll = rows_->columns[c].attribute == rows->columns[c].attribute && row < rows->columns[c].values.Rows();
  }
  // What an earlier listing's row shows and this one does not stays, as entries.
  if (rows_ && !replacesAll) {
    for (const ValueRows::Column &column : rows_->columns) {
      // The value is kept only from the column that is actually shown. Attributes the new row
      // holds are skipped, and so are hidden, too-short or overridden duplicate columns, since
      // RowColumn returns a different column or null for those.
      if (holds(column.attribute) || RowColumn(column.attribute) != &column) continue;
      ToValueContainerDa value;
      RowValue(column, value);
      Slot(column.attribute).Swap(value);
    }
  }
  if (!entries_.empty()) {
    // Entries for attributes the new row holds are erased, so the row answers for them and
    // entries_ never shadows it.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return holds(e.attribute); }),
                   entries_.end());
  }
  // The shared pointer keeps the listing alive while any cache still shows one of its rows, and
  // the new listing starts with no hidden columns.
  rows_ = rows;
  row_ = row;
  hidden_ = 0;
}

bool ValueCache::Contains(DataCache::IAttributeDa *attribute) const {
  return FindEntry(attribute) != nullptr || RowColumn(attribute) != nullptr;
}

bool ValueCache::GetCount(DataCache::IAttributeDa *attribute, int32_t &count) const {
  if (const Entry *entry = FindEntry(attribute)) {
    count = entry->values.Count();
    return true;
  }
  const ValueRows::Column *column = RowColumn(attribute);
  if (!column) return false;
  // A valid row value counts as 1 without building a container; only an invalid one is built, to
  // count its marked form.
  if (column->values.Valid(row_)) {
    count = 1;
  } else {
    ToValueContainerDa value;
    RowValue(*column, value);
    count = value.Count();
  }
  return true;
}

bool ValueCache::GetRange(DataCache::ToValueRangeDa &request) const {
  if (const Entry *entry = FindEntry(request.GetOwner())) {
    entry->values.GetRange(request.GetStartIndex(), request.GetCount(), request.Values());
    return true;
  }
  const ValueRows::Column *column = RowColumn(request.GetOwner());
  if (!column) return false;
  GetRowRange(*column, request.GetStartIndex(), request.GetCount(), request.Values());
  return true;
}

bool ValueCache::TakeRange(DataCache::ToValueRangeDa &request, const bool &take) {
  if (!take) return GetRange(request);
  if (const Entry *entry = FindEntry(request.GetOwner())) {
    // The const pointer is turned back into an iterator by its offset from the start of the array.
    auto it = entries_.begin() + (entry - entries_.data());
    request.Values().Swap(it->values);
    entries_.erase(it);
    return true;
  }
  const ValueRows::Column *column = RowColumn(request.GetOwner());
  if (!column) return false;
  ToValueContainerDa value;
  RowValue(*column, value);
  // After the value is taken from the row, no entry is created, so Contains then reports the
  // attribute as absent.
  Hide(request.GetOwner());
  request.Values().Swap(value);
  return true;
}

bool ValueCache::GetAll(DataCache::IAttributeDa *attribute, ToValueContainerDa &out) const {
  if (const Entry *entry = FindEntry(attribute)) {
    // The window starts at 0 with the largest 32-bit count, so it reaches past the end of any
    // container.
    entry->values.GetRange(0, 2147483647, out);
    return true;
  }
  const ValueRows::Column *column = RowColumn(attribute);
  if (!column) return false;
  GetRowRange(*column, 0, 2147483647, out);
  return true;
}

ToValueContainerDa &ValueCache::Get(DataCache::IAttributeDa *attribute) {
  // An entry is returned in place. A shown row value is instead moved into a new entry and its
  // column hidden, so the reference always points into entries_.
  if (const Entry *entry = FindEntry(attribute)) return entries_[size_t(entry - entries_.data())].values;
  const ValueRows::Column *column = RowColumn(attribute);
  if (!column) throw DataCache::eWrongInputDa;
  ToValueContainerDa value;
  RowValue(*column, value);
  Hide(attribute);
  ToValueContainerDa &slot = Slot(attribute);
  slot.Swap(value);
  return slot;
}

PluginInstanceImp::PluginInstanceImp(DataCache::IEntityDa *entity, const InstanceId &iid)
    : entity_(entity), iid_(iid) {
  // A null entity throws before AddRef, so no reference is taken.
  if (!entity_) throw DataCache::eWrongEntityTypeDa;
  entity_->AddRef();
}

PluginInstanceImp::~PluginInstanceImp() {
  // The cache goes first, releasing its own entity reference, then the instance element, then this
  // object's entity reference.
  valueCache_.reset();
  CORBA::release(instanceElement_);
  if (entity_) entity_->Release();
}

int32_t PluginInstanceImp::QueryInterface(const DataCache::InterfaceIdDa &id, void **out) {
  // A null out pointer is refused without anything being written; otherwise out is cleared before
  // the id is checked.
  if (!out) return int32_t(0x80004002u);
  *out = nullptr;
  // Only the plug-in instance id and the base id are answered. Each success adds a reference,
  // which never destroys the object.
  if (!SameId(id, kIPluginInstanceId) && !SameId(id, DataCache::plugin::kIUnknownId)) return int32_t(0x80004002u);
  *out = static_cast<DataCache::IPluginInstanceDa *>(this);
  AddRef();
  return 0;
}

qor::kelp::StringBase PluginInstanceImp::GetKey() { return KeyText(iid_, GetEntity()->GetName()); }

qor::kelp::StringBase PluginInstanceImp::ForwardToEntity() { return entity_->GetName(); }

bool PluginInstanceImp::IsEqual(DataCache::IPluginInstanceDa *other) {
  if (!other) return false;
  // GetId is an object address here, so the same id means the same object as long as both sides
  // come from this class.
  if (other->GetId() != GetId()) return false;
  if (other->GetEntity() != GetEntity()) return false;
  const uint64_t mine = GetUserData(), theirs = other->GetUserData();
  // User data of 0 on either side counts as unset and matches anything: 0 against 5 is equal, 3
  // against 5 is not.
  return mine == 0 || theirs == 0 || mine == theirs;
}

ValueCache &PluginInstanceImp::GetValueCache() {
  // The cache is built in place on first use and takes its own reference on the entity.
  if (!valueCache_) valueCache_.emplace(GetEntity());
  return *valueCache_;
}

ods::_objref_InstanceElement *PluginInstanceImp::GetInstanceElement(ModelCache &cache) {
  if (!CORBA::is_nil(instanceElement_)) return instanceElement_;
  {
    qor::util::file::log::ILogOut out = cache.GetLog().Info(kInstanceSource, __LINE__, 2u) << u" ApplicationElement(";
    if (out.Line()) TraceOrNull(*out.Line(), entity_);
    out << u")::getInstanceById(" << static_cast<unsigned long long>(iid_.Value()) << u")";
  }
  ods::ApplicationElement_ptr element = cache.GetApplicationElement(entity_);
  ods::T_LONGLONG id;
  id.high = iid_.high;
  // The unsigned low word is handed to the server as a signed CORBA::Long.
  id.low = CORBA::Long(iid_.low);
  ods::InstanceElement_ptr found = element->getInstanceById(id);
  CORBA::release(instanceElement_);
  instanceElement_ = found;
  return instanceElement_;
}

InstanceKeyMap::InstanceKeyMap(const PluginParameters &parameters, ModelCache &cache, qor::util::file::log::ILog &log)
    : log_(&log) {
  LoadCachedEntities(parameters, cache);
}

InstanceKeyMap::~InstanceKeyMap() {
  // Both containers own PluginInstanceImp objects, so every object created by the map is destroyed
  // here, whatever the host's count.
  instances_.clear();
  removed_.clear();
}

void InstanceKeyMap::LoadCachedEntities(const PluginParameters &parameters, ModelCache &cache) {
  cachedEntities_.clear();
  Tokenizer tokens(parameters.cacheEntitiesForSession);
  // The parameter is split at semicolons and each name trimmed of spaces, newlines, carriage
  // returns and tabs: " Meas ; Test" gives "Meas" and "Test".
  while (const std::u16string *token = tokens.NextToken(u";", u";")) {
    std::u16string name = *token;
    const char16_t *blanks = u" \n\r\t";
    const size_t first = name.find_first_not_of(blanks);
    name = first == std::u16string::npos ? std::u16string() : name.substr(first, name.find_last_not_of(blanks) - first + 1);
    try {
      cachedEntities_.insert(cache.GetHostModel()->GetEntity(qor::kelp::StringBase(name.c_str())));
    } catch (const DataCache::cErrCodeDa &) {
      log_->Error(kCacheSource, __LINE__) << u"Model does not contain entity '" << name.c_str()
                                          << u"' to be cached for session!";
    }
  }
}

uint32_t InstanceKeyMap::NameClass(DataCache::IEntityDa *entity) {
  // The lookups go from cheapest to dearest: the last entity asked for, then the entity map, then
  // the name itself.
  if (entity == lastEntity_) return lastClass_;
  if (auto known = entityClasses_.find(entity); known != entityClasses_.end()) {
    lastEntity_ = entity;
    lastClass_ = known->second;
    return lastClass_;
  }
  qor::kelp::StringBase name = entity->GetName();
  if (name.Length() > KeyInfo::kMaxNameLength) throw DataCache::eIllegalInstanceDa;
  // A new name gets the next number in order: the first distinct name gets 0, the second 1. This
  // path does not record the entity; GetOrCreate does that once an object holds the entity alive.
  return nameClasses_.try_emplace(std::move(name), uint32_t(nameClasses_.size())).first->second;
}

PluginInstanceImp *InstanceKeyMap::GetOrCreate(DataCache::IEntityDa *entity, const InstanceId &iid) {
  if (!entity) throw DataCache::eWrongEntityTypeDa;
  const Key key{NameClass(entity), iid.Value()};
  try {
    // An object is built only when the key is absent; the node's address stays fixed, so the
    // returned pointer stays valid until the map goes.
    auto [slot, added] = instances_.try_emplace(key, entity, iid);
    // The new object holds its entity alive, so the entity's class may be kept.
    if (added && entity != lastEntity_) entityClasses_.try_emplace(entity, key.nameClass);
    return &slot->second;
  } catch (const std::bad_alloc &) {
    throw DataCache::eMemoryAllocError;
  }
}

PluginInstanceImp *InstanceKeyMap::Find(const qor::kelp::StringBase &key) const {
  // Split as Format joins: the name, then " high low" in its exact digits
  // (case-blind comparison leaves blanks, signs and digits as they are).
  const char16_t *text = key.CStr();
  const uint32_t length = key.Length();
  if (!text) return nullptr;
  uint32_t blanks = 0, split = length;
  // Scanning back to the second blank from the end splits "Meas 0 17" into the name "Meas" and the
  // tail " 0 17".
  while (split > 0 && blanks < 2) {
    if (text[--split] == u' ') ++blanks;
  }
  if (blanks < 2) return nullptr;
  std::string tail;
  for (uint32_t i = split; i < length; ++i) {
    // Any non-ASCII character in the tail rejects the key.
    if (text[i] >= 0x80) return nullptr;
    tail.push_back(char(text[i]));
  }
  // The search starts at 1 to pass over the tail's leading blank; for " 0 17" between is 2.
  const size_t between = tail.find(' ', 1);
  int32_t high = 0, low = 0;
  const char *end = tail.data() + tail.size();
  const auto whole = [](const char *first, const char *last, int32_t &value) {
    const std::from_chars_result read = std::from_chars(first, last, value);
    // A number counts only when the whole span is read, so an empty span or trailing characters
    // fail.
    return read.ec == std::errc() && read.ptr == last;
  };
  if (!whole(tail.data() + 1, tail.data() + between, high) || !whole(tail.data() + between + 1, end, low)) {
    return nullptr;
  }
  char written[32];
  std::snprintf(written, sizeof written, " %d %d", high, low);
  // Printing the numbers back and comparing rejects any spelling other than the exact digits, such
  // as "00" or "+17".
  if (tail != written) return nullptr;
  const auto nameClass = nameClasses_.find(qor::kelp::StringBase(text, split));
  // Only names NameClass has already seen can match, so a name no object was ever made for gives
  // null.
  if (nameClass == nameClasses_.end()) return nullptr;
  const InstanceId iid{high, uint32_t(low)};
  auto it = instances_.find(Key{nameClass->second, iid.Value()});
  return it == instances_.end() ? nullptr : const_cast<PluginInstanceImp *>(&it->second);
}

void InstanceKeyMap::Remove(PluginInstanceImp *instance) {
  if (!instance) return;
  auto it = instances_.find(Key{NameClass(instance->GetEntity()), instance->GetIid()->Value()});
  if (it == instances_.end()) return;
  removed_.reserve(removed_.size() + 1);  // so the object never drops out of every list
  // This drops the count the object was built with; the node is then kept in removed_ so the
  // object stays at its address.
  it->second.Release();
  removed_.push_back(instances_.extract(it));
}

void InstanceKeyMap::DropUncachedValues() {
  for (auto &[key, instance] : instances_) {
    // Every instance is still visited, and GetValueCache makes an empty cache for one that had
    // none; the objects themselves stay in the map.
    if (IsUncachedEntity(instance.GetEntity())) instance.GetValueCache().Clear();
  }
}

}  // namespace Zelt5
