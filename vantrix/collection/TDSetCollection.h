// vantrix/collection/TDSetCollection.h - the set collection descriptor (type code
// 0x73): a single container of its element type whose datum is one pointer
// to a GSet (null: the empty set).
#pragma once

#include <cstdint>

#include "vantrix/collection/TDCollectionImp.h"
#include "vantrix/container/TDContainer.h"
#include "vantrix/descriptor/TDTypeFactory.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kSetCollection = 0x73;
}

class TDSetCollectionImp : public TDSingleContainerImp {
 public:
  explicit TDSetCollectionImp(TDImpPtr const &element = TDImpPtr(), TDNameImpPtr const &name = TDNameImpPtr(),
                              TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDSingleContainerImp(element, name, typedefImp) {}
  TDTypeCode GetTypeCode() const override { return TDCode::kSetCollection; }
  VANTRIX_COLLECTION_IMP_OVERRIDES
  int32_t IsSetCollection() const override { return 1; }
};

class TDWSetCollection;
class TDRSetCollection : public TDRSingleContainer {
 public:
  TDRSetCollection(TDImpPtr const &imp, int32_t ok) : TDRSingleContainer(imp, ok && imp && imp->IsSetCollection()) {}
  // A null or sub-type element gives a null handle.
  TDRSetCollection(TDR const &element, unsigned char const *name);
  explicit TDRSetCollection(unsigned char const *name = nullptr);
  TDWSetCollection CheckOut() const;
};

class TDWSetCollection : public TDWSingleContainer {
 public:
  TDWSetCollection(TDImpPtr const &imp, int32_t ok) : TDWSingleContainer(imp, ok && imp && imp->IsSetCollection()) {}
  TDWSetCollection(TDW const &element, unsigned char const *name);
  explicit TDWSetCollection(unsigned char const *name = nullptr);
  TDRSetCollection CheckIn() const;
  TDWSetCollection Clone() const;
};

// The shared set of void.
[[gnu::visibility("hidden")]]
TDR const &GetSetCollectionTD();
[[gnu::visibility("hidden")]]
void RegisterSetTypeFactory();

VANTRIX_API_END
