// vantrix/record/TMTypeList.h - an ordered list of descriptors: the load table of a
// descriptor reader, the consolidated types shared by many data streams, the
// lists the host saves and loads. Null entries are free slots InsertType
// reuses.
//
// Two index conventions: GetType takes a 0-based position; AppendType and
// InsertType report, and ReplaceType and DeleteType take, 1-based numbers.
// A list whose array could not be allocated is "missing": every operation
// reports and answers its failure.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TMTypeList {
 public:
  TMTypeList();
  TMTypeList(TMTypeList const &other);
  TMTypeList &operator=(TMTypeList const &other);
  ~TMTypeList();

  FUNDO_NODISCARD MgErr AppendType(TDR const &td, uint32_t *number);
  TDR const &AppendType(TDImpPtr const &imp, uint32_t *number);
  FUNDO_NODISCARD MgErr InsertType(TDR const &td, uint32_t *number);
  int32_t FindNullType();
  int32_t GetNumTypes() const;
  TDR const &GetType(uint32_t position) const;
  FUNDO_NODISCARD MgErr ReplaceType(uint32_t number, TDR const &td);
  FUNDO_NODISCARD MgErr DeleteType(uint32_t number);
  FUNDO_NODISCARD MgErr DeleteAllTypes();
  // A missing list on either side answers 1 and changes nothing.
  FUNDO_NODISCARD MgErr ReplaceAllTypes(TMTypeList const &other);
  FUNDO_NODISCARD MgErr ReserveList(uint32_t count);
  FUNDO_NODISCARD MgErr SetContextRecursive(VXContext const *context);
  // A share number per entry: equal descriptors share one. *share receives a
  // block the caller frees with DSDisposePtr.
  FUNDO_NODISCARD MgErr BuildShareList(uint32_t **share, uint32_t *count) const;

  bool IsMissing() const { return list_ == nullptr; }

 private:
  std::vector<TDR> *list_ = nullptr;
  int32_t hint_ = 0;
};

VANTRIX_API_END
