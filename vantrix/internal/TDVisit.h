// vantrix/internal/TDVisit.h - how an imp hands itself to the host's visitor:
// wrapped in its kind's read handle when it is shared, else in its write
// handle, each through the visitor's operation for that handle class.
#pragma once

#include <cstdint>

#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDVisitor.h"

template <class Read, class Write>
int32_t VisitAs(TDImp const *imp, ITDVisitor *visitor, int32_t (ITDVisitor::*readOp)(Read const &),
                int32_t (ITDVisitor::*writeOp)(Write const &)) {
  if (!visitor) return 0;
  // The handle holds a reference for the visit, as any handle does.
  TDImpPtr self(const_cast<TDImp *>(imp));
  if (imp->IsReadOnlyTD()) return (visitor->*readOp)(Read(self, 1));
  return (visitor->*writeOp)(Write(self, 1));
}

// Accept of a kind whose operations are VisitTDR<Op>/VisitTDW<Op>.
#define VANTRIX_TD_VISIT(Op, Read, Write) VisitAs<Read, Write>(this, visitor, &ITDVisitor::VisitTDR##Op, &ITDVisitor::VisitTDW##Op)
