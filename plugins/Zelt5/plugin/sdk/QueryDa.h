// plugins/Zelt5/plugin/sdk/QueryDa.h - the host's query structures.
//
// What the host hands the plug-in when it asks for instances under
// conditions (a flat list of conditions and logical operators); the values
// of a creation or update are InstanceValuesDa.h's. The host
// implements these; the plug-in only calls them, in slot order. Failures
// are thrown as DataCache::cErrCodeDa.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"

namespace DataCache {

// Kinds of the elements of a query structure.
enum QueryElementKindDa : int32_t {
  eQueryConditionDa = 0,
  eQueryAndDa = 1,
  eQueryOrDa = 2,
  eQueryNotDa = 3,
  eQueryOpenDa = 4,
  eQueryCloseDa = 5,
};

// Operators of a condition.
enum QueryOperatorDa : int32_t {
  eQueryEqualDa = 0,
  eQueryNotEqualDa = 1,
  eQueryLessDa = 2,
  eQueryLessEqualDa = 3,
  eQueryGreaterDa = 4,
  eQueryGreaterEqualDa = 5,
  eQueryLikeDa = 10,
  eQueryNotLikeDa = 11,
};

// One condition; a condition on a path through references is also the
// first of its segments, and every segment answers the same operations.
class IQueryConditionDa {
 public:
  // The attribute name, or the whole path text of an extended condition.
  virtual qor::kelp::StringBase GetText() = 0;                 // 0
  virtual int32_t GetOperator() = 0;                           // 1
  virtual ToValueContainerDa &GetValue() = 0;                  // 2
  virtual bool IsCaseSensitive() = 0;                          // 3
  virtual char16_t GetSingleWildcard() = 0;                    // 4
  virtual char16_t GetAnyWildcard() = 0;                       // 5
  // The text is a path through references.
  virtual bool IsExtended() = 0;                               // 6
  // The attribute name of this segment.
  virtual qor::kelp::StringBase GetAttributeName() = 0;        // 7
  // The next segment of a path; null at its end.
  virtual IQueryConditionDa *GetNextSegment() = 0;             // 8

 protected:
  ~IQueryConditionDa() = default;
};

// A COM-like object: the host hands out a reference that its receiver
// releases.
class IQueryStructureDa {
 public:
  virtual int32_t QueryInterface(const InterfaceIdDa &, void **out) {  // 0
    if (out) *out = nullptr;
    return -1;
  }
  virtual uint32_t AddRef() { return 1; }   // 1
  virtual uint32_t Release() { return 1; }  // 2
  virtual int32_t GetCount() = 0;           // 3
  // The element at a 1-based index: its kind, and for a condition the
  // condition (null otherwise). An index out of range throws.
  virtual IQueryConditionDa *GetElement(int32_t index, int32_t &kind) = 0;  // 4

 protected:
  ~IQueryStructureDa() = default;
};

// The host's filter object; the plug-in only passes it back to the host.
class IFilterDa;

// The second interface of a host entity: its query structure for a filter.
constexpr InterfaceIdDa kEntityQueryIdDa = {0x134E4CF9, 0x2565, 0x4F9A, {0x9F, 0xFE, 0xDB, 0xDE, 0x29, 0xF7, 0xAA, 0x8E}};

class IEntityQueryDa {
 public:
  virtual int32_t QueryInterface(const InterfaceIdDa &id, void **out) = 0;  // 0
  virtual uint32_t AddRef() = 0;                                               // 1
  virtual uint32_t Release() = 0;                                              // 2
  // A new reference the caller releases, or null.
  virtual IQueryStructureDa *GetQueryStructure(IFilterDa *filter) = 0;         // 3

 protected:
  ~IEntityQueryDa() = default;
};

}  // namespace DataCache
