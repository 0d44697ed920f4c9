// vantrix/collection/TDMapCollection.h - the map collection descriptor (type code
// 0x74): a multi container of the key type (element 0) and the value type
// (element 1) whose datum is one pointer to a GMap (null: the empty map).
#pragma once

#include <cstdint>

#include "vantrix/collection/TDCollectionImp.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDContainer.h"
#include "vantrix/descriptor/TDTypeFactory.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kMapCollection = 0x74;
}

class TDMapCollectionImp : public TDMultiContainerImp {
 public:
  explicit TDMapCollectionImp(TDNameImpPtr const &name = TDNameImpPtr(),
                              TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDMultiContainerImp(name, typedefImp) {}
  TDTypeCode GetTypeCode() const override { return TDCode::kMapCollection; }
  VANTRIX_COLLECTION_IMP_OVERRIDES
  int32_t IsMapCollection() const override { return 1; }
};

class TDWMapCollection;
class TDRMapCollection : public TDRMultiContainer {
 public:
  TDRMapCollection(TDImpPtr const &imp, int32_t ok) : TDRMultiContainer(imp, ok && imp && imp->IsMapCollection()) {}
  // Null unless both types are present and neither is a sub-type.
  TDRMapCollection(TDR const &key, TDR const &value, unsigned char const *name);
  explicit TDRMapCollection(unsigned char const *name = nullptr);
  TDWMapCollection CheckOut() const;
  TDR GetKeyTD() const { return GetEltTD(0); }
  TDR GetValueTD() const { return GetEltTD(1); }
  TDRCluster MakeClusterOfKeyAndValueTypes() const;
};

class TDWMapCollection : public TDWMultiContainer {
 public:
  TDWMapCollection(TDImpPtr const &imp, int32_t ok) : TDWMultiContainer(imp, ok && imp && imp->IsMapCollection()) {}
  TDWMapCollection(TDW const &key, TDW const &value, unsigned char const *name);
  explicit TDWMapCollection(unsigned char const *name = nullptr);
  TDRMapCollection CheckIn() const;
  TDWMapCollection Clone() const;
  TDW GetKeyTD() const { return GetEltTD(0); }
  TDW GetValueTD() const { return GetEltTD(1); }
  FUNDO_NODISCARD MgErr SetKeyTD(TDW const &key) const;
  FUNDO_NODISCARD MgErr SetValueTD(TDW const &value) const;
  TDWCluster MakeClusterOfKeyAndValueTypes() const;
};

// The shared map from void to void.
[[gnu::visibility("hidden")]]
TDR const &GetMapCollectionTD();
[[gnu::visibility("hidden")]]
void RegisterMapTypeFactory();

VANTRIX_API_END
