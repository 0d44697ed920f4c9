// plugins/Zelt5/plugin/sdk/AttributePathDa.cpp - path resolution, path texts and result columns.
#include "plugins/Zelt5/plugin/sdk/AttributePathDa.h"

#include <new>
#include <vector>

namespace DcPluginLib {
namespace {

constexpr int32_t kWrongInput = DataCache::eWrongInputDa;

// Splits at '.' and drops empty pieces, so "a..b." yields "a" and "b", and an empty text or "."
// yields nothing.
std::vector<qor::kelp::StringBase> Tokens(const qor::kelp::StringBase &text) {
  std::vector<qor::kelp::StringBase> tokens;
  const char16_t *p = text.Begin();
  const char16_t *end = text.End();
  while (p < end) {
    const char16_t *start = p;
    while (p < end && *p != u'.') ++p;
    if (p > start) tokens.emplace_back(start, p);
    if (p < end) ++p;
  }
  return tokens;
}

// The entity below `entity` that has the attribute: the direct subtypes
// first, then depth first below each of them.
DataCache::IEntityDa *FindInSubtypes(DataCache::IEntityDa *entity, const qor::kelp::StringBase &name,
                                     int32_t &index, int depth) {
  if (depth > 64) return nullptr;  // a subtype cycle in the host's model must not recurse forever
  int32_t count = entity->GetSubtypeCount();
  for (int32_t i = 0; i < count; ++i) {
    DataCache::IEntityDa *sub = entity->GetSubtype(i);
    // Attribute indices are 1-based, so 0 or less means the attribute is absent. index is
    // overwritten by each probe and is meaningful only when a subtype is returned.
    if (sub && (index = sub->GetAttributeIndex(name)) > 0) return sub;
  }
  // Each level's direct subtypes are all probed before recursion goes deeper.
  for (int32_t i = 0; i < count; ++i) {
    DataCache::IEntityDa *sub = entity->GetSubtype(i);
    if (!sub) continue;
    if (DataCache::IEntityDa *found = FindInSubtypes(sub, name, index, depth + 1)) return found;
  }
  return nullptr;
}

const qor::kelp::StringBase &NameOf(DataCache::IAttributeDa *attribute, bool base) {
  return base ? attribute->BaseName() : attribute->Name();
}

}  // namespace

// Resolves the tokens in order. Every step after the first must follow an instance-valued
// attribute to its target entity. For each step it records the owning entity and the 1-based
// index. For "a.b" from E, with a at index 3 of E: (E,3) is pushed, a's target T is reached, and b
// is then looked up in T.
ToAttributePath::ToAttributePath(DataCache::IEntityDa *start, const qor::kelp::StringBase &path) {
  try {
    std::vector<qor::kelp::StringBase> tokens = Tokens(path);
    DataCache::IEntityDa *entity = start;
    DataCache::IAttributeDa *previous = nullptr;
    bool valid = entity != nullptr && !tokens.empty();
    for (size_t i = 0; valid && i < tokens.size(); ++i) {
      if (i > 0) {
        int32_t unused = 0;
        if (previous->GetValueType() != DataCache::eInstanceDa ||
            (entity = previous->GetTargetEntity(unused)) == nullptr) {
          valid = false;
          break;
        }
      }
      int32_t index = entity->GetAttributeIndex(tokens[i]);
      DataCache::IEntityDa *owner = entity;
      // When the entity lacks the attribute, a subtype that has it becomes the owner, and later
      // steps continue from that subtype.
      if (index <= 0) owner = FindInSubtypes(entity, tokens[i], index, 0);
      if (!owner || index <= 0 || !(previous = owner->GetAttribute(index - 1))) {
        valid = false;
        break;
      }
      entities_.PushBack(owner);
      indices_.PushBack(uint32_t(index));
      entity = owner;
    }
    // A partly resolved path is discarded, so a path is either resolved completely or left empty.
    if (!valid) {
      entities_.Clear();
      indices_.Clear();
    }
  } catch (...) {
    // The host refused a look-up: the path is invalid, as every other failure.
    entities_.Clear();
    indices_.Clear();
  }
}

bool ToAttributePath::Next() {
  // Moves the position cursor up to Length and reports false once it is there.
  if (!IsValid() || position_ >= Length()) return false;
  ++position_;
  return true;
}

DataCache::IAttributeDa *ToAttributePath::AttributeAt(uint32_t step) const {
  DataCache::IEntityDa *entity = EntityAt(step);
  // step counts from 1, so the stored 1-based index of step s sits at indices_[s - 1].
  return entity ? entity->GetAttribute(int32_t(indices_[step - 1]) - 1) : nullptr;
}

// Appends the names of steps from+1 through to, joined by '.', without clearing out first. out is
// reset only on an invalid path. For "a.b.c", from 1 to 3 gives "b.c", and from equal to to
// appends nothing and returns 0.
int32_t ToAttributePath::RangeText(bool base, uint32_t from, uint32_t to, qor::kelp::StringBase &out) const {
  if (!IsValid()) {
    out = qor::kelp::StringBase();
    return kWrongInput;
  }
  if (from > to || to > Length()) return kWrongInput;
  for (uint32_t step = from; step < to; ++step) {
    if (step > from) out += u".";
    out += NameOf(AttributeAt(step + 1), base);
  }
  return 0;
}

int32_t ToAttributePath::GetPathTextRange(uint32_t from, uint32_t to, qor::kelp::StringBase &out) const {
  return RangeText(false, from, to, out);
}

int32_t ToAttributePath::GetBasePathTextRange(uint32_t from, uint32_t to, qor::kelp::StringBase &out) const {
  return RangeText(true, from, to, out);
}

int32_t ToAttributePath::GetPathText(qor::kelp::StringBase &out) const {
  // Cleared here because RangeText only appends.
  out = qor::kelp::StringBase();
  return RangeText(false, 0, Length(), out);
}

int32_t ToAttributePath::GetBasePathText(qor::kelp::StringBase &out) const {
  out = qor::kelp::StringBase();
  return RangeText(true, 0, Length(), out);
}

// Walks the path forward and puts each instance attribute's inverse name in front of what is
// already built. So "a.b" with inverses a2 and b2 gives "b2.a2". Non-instance attributes add
// nothing, and an instance attribute without an inverse fails.
int32_t ToAttributePath::InverseText(bool base, qor::kelp::StringBase &out) const {
  out = qor::kelp::StringBase();
  if (!IsValid()) return kWrongInput;
  for (uint32_t step = 1; step <= Length(); ++step) {
    DataCache::IAttributeDa *attribute = AttributeAt(step);
    if (attribute->GetValueType() != DataCache::eInstanceDa) continue;
    DataCache::IAttributeDa *inverse = attribute->GetInverse();
    if (!inverse) return kWrongInput;
    qor::kelp::StringBase text(NameOf(inverse, base));
    if (!out.IsEmpty()) {
      text += u".";
      text += out;
    }
    out.Swap(text);
  }
  return 0;
}

// Expresses the other path from the end of this one, with both resolved from this path's start
// entity. If the first steps match, it skips the common prefix, inverts this path's remainder and
// appends the other's remainder. For this "a.b.c" and other "a.d": i is 1, "b.c" is re-resolved
// from entities_[1] and inverted to "c2.b2", and the result is "c2.b2.d".
int32_t ToAttributePath::Relative(bool base, const qor::kelp::StringBase &other, qor::kelp::StringBase &out) {
  if (!IsValid()) return kWrongInput;
  ToAttributePath b(entities_[0], other);
  // An other path that cannot be resolved from this start gives eWrongEntityTypeDa, not
  // eWrongInputDa.
  if (!b.IsValid()) return DataCache::eWrongEntityTypeDa;
  if (entities_[0] == b.entities_[0] && indices_[0] == b.indices_[0]) {
    uint32_t m = Length() < b.Length() ? Length() : b.Length();
    uint32_t i = 0;
    while (i < m && entities_[i] == b.entities_[i] && indices_[i] == b.indices_[i]) ++i;
    // When one path is a prefix of the other, 0 is returned and out is left unchanged.
    if (i == m) return 0;
    // Names are always taken as names here: A's part is resolved again by name.
    qor::kelp::StringBase aPart, bPart;
    if (RangeText(false, i, Length(), aPart) != 0 || b.RangeText(base, i, b.Length(), bPart) != 0) return kWrongInput;
    ToAttributePath rest(entities_[i], aPart);
    qor::kelp::StringBase text;
    if (rest.InverseText(base, text) != 0) return kWrongInput;
    if (!text.IsEmpty() && !bPart.IsEmpty()) text += u".";
    text += bPart;
    out.Swap(text);
    return 0;
  }
  // With different first steps, the whole of this path is inverted and the full other path is
  // appended.
  qor::kelp::StringBase text, bText;
  if (InverseText(base, text) != 0 || b.RangeText(base, 0, b.Length(), bText) != 0) return kWrongInput;
  if (!text.IsEmpty() && !bText.IsEmpty()) text += u".";
  text += bText;
  out.Swap(text);
  // viaStart_ is set only on this branch; the shared-prefix branch leaves it as it was.
  viaStart_ = 1;
  return 0;
}

}  // namespace DcPluginLib

namespace DataCache {

void ToQueryResultColumnDa::Swap(ToQueryResultColumnDa &other) noexcept {
  path_.Swap(other.path_);
  std::swap(aggregate_, other.aggregate_);
  values_.Swap(other.values_);
  flags_.Swap(other.flags_);
}

// Writes count values of the given type from the caller's buffer into values_ at position. It then
// flags those rows 15, growing flags_ with zeros as needed. Position 2 with count 3 on empty flags
// gives {0,0,15,15,15}. A zero count does nothing and a negative count is rejected. Allocation
// failures and thrown codes become return values.
int32_t ToQueryResultColumnDa::WriteValues(int32_t position, int32_t count, cValTypDa type, void *data) {
  if (count == 0) return 0;
  if (count < 0) return eWrongInputDa;
  try {
    ToValueContainerDa borrowed(type, count, data, true);
    borrowed.Disown();  // the caller's array: read, never freed
    values_.WriteAt(position, borrowed);
    uint32_t end = uint32_t(position) + uint32_t(count);
    if (flags_.Size() < end) flags_.Resize(end, 0);
    for (uint32_t i = uint32_t(position); i < end; ++i) flags_[i] = 15;
    return 0;
  } catch (const std::bad_alloc &) {
    return eMemoryAllocError;
  } catch (cErrCodeDa code) {
    return int32_t(code);
  }
}

}  // namespace DataCache
