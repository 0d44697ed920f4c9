// plugins/Zelt5/plugin/sdk/AttributePathDa.h - dotted attribute paths and query result columns.
//
// A ToAttributePath resolves a text such as "measurement.name" against the
// host's model: each step is an entity and the 1-based index of one of its
// attributes; every step but the last must be a reference (value type 9).
// An attribute found only on a subtype makes that subtype the step's entity.
// Resolution never throws: a path that does not resolve is invalid and
// empty, and its accessors answer null, 0 or false.
//
//   DcPluginLib::ToAttributePath path(testEntity, qor::kelp::StringBase(u"measurement.name"));
//   qor::kelp::StringBase back;
//   if (path.IsValid() && path.GetInversePathText(back) == 0) { /* "test" */ }
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"
#include "qor/kelp/Vector.h"

namespace DcPluginLib {

class ToAttributePath {
 public:
  ToAttributePath(DataCache::IEntityDa *start, const qor::kelp::StringBase &path);

  bool IsValid() const { return indices_.Size() > 0 && indices_.Size() == entities_.Size(); }
  uint32_t Length() const { return IsValid() ? indices_.Size() : 0; }
  uint32_t Position() const { return position_; }
  void Reset() { position_ = 0; }
  // Advances one step; false when invalid or at the last step.
  bool Next();
  bool IsAtEnd() const { return IsValid() && position_ == Length(); }

  // The current step (null or 0 before the first Next).
  DataCache::IAttributeDa *CurrentAttribute() const { return AttributeAt(position_); }
  uint32_t CurrentAttributeIndex() const { return IndexAt(position_); }
  DataCache::IEntityDa *CurrentEntity() const { return EntityAt(position_); }
  DataCache::IAttributeDa *LastAttribute() const { return AttributeAt(Length()); }
  uint32_t LastAttributeIndex() const { return IndexAt(Length()); }
  DataCache::IEntityDa *LastEntity() const { return EntityAt(Length()); }

  // Texts; each answers 0 or 21 (eWrongInputDa).
  int32_t GetPathText(qor::kelp::StringBase &out) const;
  int32_t GetBasePathText(qor::kelp::StringBase &out) const;
  // Appends the names of steps from .. to - 1, joined by ".".
  int32_t GetPathTextRange(uint32_t from, uint32_t to, qor::kelp::StringBase &out) const;
  int32_t GetPathTextRange(uint32_t to, qor::kelp::StringBase &out) const { return GetPathTextRange(0, to, out); }
  int32_t GetPathTextRangeFrom(uint32_t from, qor::kelp::StringBase &out) const {
    return GetPathTextRange(from, Length(), out);
  }
  int32_t GetBasePathTextRange(uint32_t from, uint32_t to, qor::kelp::StringBase &out) const;
  int32_t GetBasePathTextRange(uint32_t to, qor::kelp::StringBase &out) const {
    return GetBasePathTextRange(0, to, out);
  }
  int32_t GetBasePathTextRangeFrom(uint32_t from, qor::kelp::StringBase &out) const {
    return GetBasePathTextRange(from, Length(), out);
  }
  // The way back from the last step's entity to the start entity.
  int32_t GetInversePathText(qor::kelp::StringBase &out) const { return InverseText(false, out); }
  int32_t GetInverseBasePathText(qor::kelp::StringBase &out) const { return InverseText(true, out); }
  // The path from this path's end to the end of `other` (resolved from this
  // path's start entity); 22 (eWrongEntityTypeDa) when it does not resolve.
  int32_t GetRelativePath(const qor::kelp::StringBase &other, qor::kelp::StringBase &out) {
    return Relative(false, other, out);
  }
  int32_t GetRelativeBasePath(const qor::kelp::StringBase &other, qor::kelp::StringBase &out) {
    return Relative(true, other, out);
  }
  bool IsRelativeViaStart() const { return viaStart_ != 0; }

 private:
  DataCache::IAttributeDa *AttributeAt(uint32_t step) const;
  uint32_t IndexAt(uint32_t step) const { return step >= 1 && step <= Length() ? indices_[step - 1] : 0; }
  DataCache::IEntityDa *EntityAt(uint32_t step) const {
    return step >= 1 && step <= Length() ? entities_[step - 1] : nullptr;
  }
  int32_t RangeText(bool base, uint32_t from, uint32_t to, qor::kelp::StringBase &out) const;
  int32_t InverseText(bool base, qor::kelp::StringBase &out) const;
  int32_t Relative(bool base, const qor::kelp::StringBase &other, qor::kelp::StringBase &out);

  uint32_t viaStart_ = 0;
  uint32_t position_ = 0;
  qor::kelp::Vector<uint32_t> indices_;
  qor::kelp::Vector<DataCache::IEntityDa *> entities_;
};

}  // namespace DcPluginLib

namespace DataCache {

// One column of a query result: the host's path text, an aggregate kind,
// the values and one flag word per value (15: valid, visible, unmodified,
// defined).
class ToQueryResultColumnDa {
 public:
  ToQueryResultColumnDa() = default;
  ToQueryResultColumnDa(const qor::kelp::StringBase &path, uint32_t aggregate) : path_(path), aggregate_(aggregate) {}
  ToQueryResultColumnDa(const ToQueryResultColumnDa &) = default;
  ToQueryResultColumnDa &operator=(const ToQueryResultColumnDa &) = default;
  void Swap(ToQueryResultColumnDa &other) noexcept;

  qor::kelp::StringBase &AttributePath() { return path_; }
  const qor::kelp::StringBase &AttributePath() const { return path_; }
  uint32_t &Aggregate() { return aggregate_; }
  const uint32_t &Aggregate() const { return aggregate_; }
  ToValueContainerDa &Values() { return values_; }
  const ToValueContainerDa &Values() const { return values_; }
  qor::kelp::Vector<uint16_t> &Flags() { return flags_; }
  const qor::kelp::Vector<uint16_t> &Flags() const { return flags_; }

  // Writes count values of the caller's array at position (the array is
  // neither copied into a temporary nor freed) and marks them valid.
  // Answers 0 or the status code (14, 23, 65, 81).
  int32_t WriteValues(int32_t position, int32_t count, cValTypDa type, void *data);

 private:
  qor::kelp::StringBase path_;
  uint32_t aggregate_ = 0;
  ToValueContainerDa values_;
  qor::kelp::Vector<uint16_t> flags_;
};

}  // namespace DataCache
