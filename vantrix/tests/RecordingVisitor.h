// vantrix/tests/RecordingVisitor.h - a host visitor that records which
// operation each visit reached (its slot) and the imp the handle held.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDVisitor.h"

namespace vantrix_test {

class RecordingTDVisitor final : public ITDVisitor {
 public:
  struct Call {
    int32_t slot;
    void const *imp;  // the handle's imp; null when the handle class is not built here
  };
  std::vector<Call> calls;
  int32_t answer = 7;  // what every operation answers

#define VANTRIX_TEST_RECORD_WRITE(Op, Write, Read) \
  int32_t VisitTDW##Op(Write const &td) override { return Note(TDVisitorSlot::kTDW##Op, td); }
#define VANTRIX_TEST_RECORD_READ(Op, Write, Read) \
  int32_t VisitTDR##Op(Read const &td) override { return Note(TDVisitorSlot::kTDR##Op, td); }
  VANTRIX_TD_VISITOR_KINDS(VANTRIX_TEST_RECORD_WRITE)
  VANTRIX_TD_VISITOR_KINDS(VANTRIX_TEST_RECORD_READ)
#undef VANTRIX_TEST_RECORD_WRITE
#undef VANTRIX_TEST_RECORD_READ

 private:
  template <class Handle>
  int32_t Note(int32_t slot, Handle const &td) {
    void const *imp = nullptr;
    if constexpr (requires { td.GetImpRaw(); }) imp = td.GetImpRaw();
    calls.push_back({slot, imp});
    return answer;
  }
};

}  // namespace vantrix_test
