// vantrix/measure/TDMeasureData.h - measure data: timestamps, waveforms, digital
// tables and dynamic data share type code 0x54 and tell themselves apart by
// a 16-bit flavour. Each holds an element cluster, an ordinary cluster that
// lays out one value; most data operations are the cluster's, and copies,
// conversions and defaults go through the host's measure-data manager.
//
// Record parts: the flavour; streams older than 0x08006128 follow it with
// the load-table index of the element cluster, which is saved first.
#pragma once

#include <cstdint>

#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDUtilities.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kMeasureData = 0x54;
}  // namespace TDCode

namespace StreamVersion {
constexpr uint32_t kMDTEltIndex = 0x08006128u;          // below: records carry the element cluster's index
constexpr uint32_t kWaveformTimestamps = 0x07004034u;   // below: waveform t0 is a Float64
constexpr uint32_t kTimestampCount = 0x07004035u;       // below: a timestamp datum is always one value
}  // namespace StreamVersion

namespace MDTFlavor {
constexpr int16_t kOldFloat64Waveform = 1;
constexpr int16_t kInt16Waveform = 2;
constexpr int16_t kFloat64Waveform = 3;
constexpr int16_t kFloat32Waveform = 5;
constexpr int16_t kTimestamp = 6;
constexpr int16_t kDigitalTable = 7;
constexpr int16_t kDigitalWaveform = 8;
constexpr int16_t kExpressDynamic = 9;
constexpr int16_t kLast = 20;
}  // namespace MDTFlavor

// The print text of a flavour ("MDT timestamp" ...); "MDT unknown flavor"
// outside the table.
char const *MDTFlavorText(int16_t flavor);

// ---- the host's measure-data manager ---------------------------------------------

class IMDTBase {
 public:
  virtual ~IMDTBase() = default;
  // Writes the flavour's default value.
  FUNDO_NODISCARD virtual MgErr InflateDefault(void *data, int32_t arg) = 0;
  virtual DataShapes GetDataShape(int32_t inMemory) = 0;
};

class IMDTManagerForVantrix {
 public:
  virtual ~IMDTManagerForVantrix() = default;
  virtual IMDTBase *GetMDT(int16_t flavor) = 0;
  // One value between two measure-data kinds (the same flavour twice for a
  // plain copy).
  FUNDO_NODISCARD virtual MgErr CopyConvert(void const *source, void *destination, int16_t sourceFlavor, int16_t destinationFlavor,
                            int32_t flags) = 0;
  // Between dynamic data (9) and another type, named by its negated code.
  FUNDO_NODISCARD virtual MgErr CopyConvertDynamic(void const *source, void *destination, int16_t sourceKind,
                                   int16_t destinationKind, int32_t flags) = 0;
};

// No lock, no check; NULL is accepted. Every operation that needs the
// manager reports "MDTManager not initialized" at level 4 without one.
void SetMDTManagerInterface(IMDTManagerForVantrix *manager);
IMDTManagerForVantrix *GetMDTManagerInterface();

// ---- implementations ---------------------------------------------------------------

class TDMeasureDataImp : public TDImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDMeasureDataImp(int16_t flavor, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp);
  ~TDMeasureDataImp() override;

  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kMeasureData; }
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  int32_t UnephemeralizeTD(int32_t queryOnly) override;
  // Streams older than 0x08006128 get the element cluster's record first.
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  // 42 without an element cluster; 116 for an old record whose element
  // index names a descriptor this kind cannot lay its values out in.
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *defaultData, int32_t flags,
                    HandleAllocationInterface const &allocation) const override;
  DataShapes DataShapeCore(int32_t inMemory) const override;
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *limit, int32_t flags, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t IsFlatDataFixedSize() const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationType, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  bool CmpTDOverride(TDImp const *other, int32_t flags, int32_t &result) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsMDT() const override { return 1; }

  virtual int16_t GetFlavor() const { return flavor_; }
  // The descriptor of the kind's "Y" element; NULL here.
  virtual TDImpPtr GetWaveformWave() const { return TDImpPtr(); }

  TDImpPtr const &GetEltTD() const { return elt_; }
  void SetEltTD(TDImpPtr const &elt);
  void SetFlavor(int16_t flavor) { flavor_ = flavor; }

  // The installed manager; without one "MDTManager not initialized" is
  // reported at level 4 and NULL answered.
  static IMDTManagerForVantrix *RequiredManager();

 protected:
  // Whether a cluster read from an old record can hold this kind's values.
  virtual bool AcceptsEltTD(TDImp const *elt) const { return elt && elt->IsClust(); }
  // The element at `index` of the element cluster; NULL past its end.
  TDImp const *EltAt(uint32_t index) const;

 private:
  int16_t flavor_;
  TDImpPtr elt_;
};

class TDTimestampImp final : public TDMeasureDataImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDTimestampImp(TDNameImpPtr const &name = TDNameImpPtr(),
                          TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDImpPtr NewEmptyImp() const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *, void *, int32_t, HandleAllocationInterface const &) const override { return mgNoErr; }
  // Streams older than 0x07004035 hold one value whatever the count.
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  int32_t IsTimestamp() const override { return 1; }

 protected:
  bool AcceptsEltTD(TDImp const *elt) const override;
};

class TDDigitalTableImp final : public TDMeasureDataImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDDigitalTableImp(TDNameImpPtr const &name = TDNameImpPtr(),
                             TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDImpPtr NewEmptyImp() const override;
  int32_t IsDigitalTable() const override { return 1; }
  int32_t IsAnyWaveform() const override { return 1; }
};

// The element clusters; the null implementation when building fails.
TDImpPtr MakeTimestampEltTD();
TDImpPtr MakeDigitalTableEltTD();

// The type comparison of every measure-data kind (0 the same type, 0x100
// no conversion).
int32_t CmpMDTTypes(TDImp const *a, TDImp const *b, int32_t flags);

// ---- handles -----------------------------------------------------------------------

class TDRMeasureData : public TDR {
 public:
  TDRMeasureData() = default;
  TDRMeasureData(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsMDT()) {}
  int16_t GetFlavor() const;
  TDRCluster GetEltTD() const;
  TDR GetWaveformWave() const;
  IMDTBase *ToMDT() const;

 protected:
  TDMeasureDataImp *Mdt() const { return static_cast<TDMeasureDataImp *>(imp_.get()); }
};

class TDWMeasureData : public TDW {
 public:
  TDWMeasureData() = default;
  TDWMeasureData(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsMDT()) {}
  int16_t GetFlavor() const;
  // A private writable copy; changes take effect through SetEltTD.
  TDWCluster GetEltTD() const;
  void SetEltTD(TDWCluster const &cluster) const;
  void SetFlavor(int16_t flavor) const;
  TDW GetWaveformWave() const;
  IMDTBase *ToMDT() const;

 protected:
  TDMeasureDataImp *Mdt() const { return static_cast<TDMeasureDataImp *>(imp_.get()); }
};

TDWCluster AsTDWCluster(TD const &td);

#define VANTRIX_MDT_HANDLES(Kind, Query, ExtraR, ExtraW)                                        \
  class TDW##Kind;                                                                              \
  class TDR##Kind : public TDRMeasureData {                                                     \
   public:                                                                                      \
    TDR##Kind();                                                                                \
    TDR##Kind(TDImpPtr const &imp, int32_t ok)                                                  \
        : TDRMeasureData(imp, ok && imp && imp->Query() && imp->IsMDT()) {}                     \
    TDW##Kind CheckOut() const;                                                                 \
    ExtraR                                                                                      \
  };                                                                                            \
  class TDW##Kind : public TDWMeasureData {                                                     \
   public:                                                                                      \
    TDW##Kind();                                                                                \
    TDW##Kind(TDImpPtr const &imp, int32_t ok)                                                  \
        : TDWMeasureData(imp, ok && imp && imp->Query() && imp->IsMDT()) {}                     \
    TDR##Kind CheckIn() const;                                                                  \
    TDW##Kind Clone() const;                                                                    \
    ExtraW                                                                                      \
  };

// Named timestamps: the read handle keeps an empty name as a name of
// length 0 (so it is not the shared unnamed one); the write handle treats an
// empty name as no name.
VANTRIX_MDT_HANDLES(Timestamp, IsTimestamp, explicit TDRTimestamp(unsigned char *name);,
                    explicit TDWTimestamp(unsigned char const *name);)
VANTRIX_MDT_HANDLES(DigitalTable, IsDigitalTable, , )
#undef VANTRIX_MDT_HANDLES

// The shared unnamed timestamp descriptor.
TDR const &GetAbsTimeTD();

// The factory of 0x54, registered by the type manager.
[[gnu::visibility("hidden")]]
void RegisterMeasureDataTypeFactory();

VANTRIX_API_END
