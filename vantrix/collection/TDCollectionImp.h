// vantrix/collection/TDCollectionImp.h - what the set (0x73) and map (0x74)
// collection descriptors override of their container bases, declared once
// for both; each kind adds its constructor, type code and kind query.
#pragma once

#include <cstdint>

#include "vantrix/container/TDContainer.h"

// Expanded inside the class body of each collection descriptor, so both kinds override the same
// base virtuals and a change to that list is made once here. Only DataShapeCore and IsCollection
// have bodies in the macro: every collection reports data shape 1 and answers 1 to IsCollection
// whatever its element types. The other members are defined in TDMapCollection.cpp and
// TDSetCollection.cpp. There the datum is a single pointer slot whose size DataSizeCore takes from
// the target's pointer size.
#define VANTRIX_COLLECTION_IMP_OVERRIDES                                                                        \
  int32_t Accept(ITDVisitor *visitor) const override;                                                           \
  int32_t ComputeHashValue() const override;                                                                    \
  TDImpPtr NewEmptyImp() const override;                                                                        \
  FUNDO_NODISCARD MgErr VerifyData(void const *data, VXContext const *context) const override;                  \
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;                                        \
  int32_t DefinedType(int32_t how) const override;                                                              \
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t keep, int32_t clear, int32_t unused) const override; \
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t release,                                     \
                                    HandleAllocationInterface const &allocation) const override;                \
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(1); }                      \
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t flags,                                        \
                                   HandleAllocationInterface const &allocation) const override;                 \
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;                                 \
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;              \
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;       \
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags,                          \
                                 VXContext const *context) const override;                                      \
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,  \
                                            int32_t flags) const override;                                      \
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;                                          \
  void PrintDebugStr(unsigned char const *prefix) const override;                                               \
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;                                 \
  int32_t IsCollection() const override { return 1; }
