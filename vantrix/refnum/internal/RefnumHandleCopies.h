// vantrix/refnum/internal/RefnumHandleCopies.h - the copies every refnum
// handle pair offers, defined once for all kinds.
#pragma once

// For the handles TDR<Name> and TDW<Name>: a writable copy of the read handle,
// the shared form of the writable one and a writable clone. A null handle
// gives a null one.
#define VANTRIX_DEFINE_REFNUM_HANDLE_COPIES(Name)                                                       \
  TDW##Name TDR##Name::CheckOut() const {                                                               \
    return TDW##Name(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);                                   \
  }                                                                                                     \
  TDR##Name TDW##Name::CheckIn() const { return TDR##Name(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }    \
  TDW##Name TDW##Name::Clone() const { return TDW##Name(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }
