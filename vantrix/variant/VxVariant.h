// vantrix/variant/VxVariant.h - the library's self-describing value: one type
// descriptor, one data block of that type, and named attributes whose
// values are variants again.
//
// An empty variant is a null VxVariant * throughout the library. A variant
// object is empty in content when its type is null or void and it has no
// attribute. The object owns its block (zero-filled, inflated with the
// type's default, deflated and freed with it) and its attribute values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/flex/IFlexData.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class VxVariant;
class VXDataReader;
class VXDataWriter;

namespace StreamVersion {
constexpr uint32_t kVariantDataFlattened = 0x06002055u;  // from here: variant data is a flattened variant
constexpr uint32_t kVariantVersionWord = 0x08002184u;    // from here: a record starts with the version
constexpr uint32_t kVariantOldRecord = 0x07108001u;      // what a record with a length word is read as

// Whether a record's first word names the version its body was written in
// (a release's version, 8 or later); any other word is the length of a
// record read as kVariantOldRecord.
constexpr bool IsVariantVersionWord(uint32_t word) {
  uint32_t major = (word >> 28) * 10 + ((word >> 24) & 15);
  uint32_t stage = (word >> 12) & 15;
  return major >= 8 && (stage == 2 || stage == 4 || stage == 6 || stage == 8);
}
}  // namespace StreamVersion

// Nested variants read from a stream: deeper records are refused with 116.
constexpr int32_t kMaxVariantNesting = 256;
// The largest in-memory datum a variant read from a stream may hold; a
// type claiming more is refused with 116.
constexpr int32_t kMaxVariantDatumBytes = 0x01000000;

using VxVariantAttrMap = std::map<std::string, VxVariant *>;

// Blocks of memory handles: a signed 32-bit count, then that many entries
// (native pointers here).
struct VxVariantAttrNameArrRec {
  int32_t count;
  LStr **names[1];
};
struct VxVariantAttrValueArrRec {
  int32_t count;
  VxVariant *values[1];
};
struct VxVariantArray {
  int32_t count;
  VxVariant *values[1];
};

// A walk over the attributes in name order.
struct VxVariantAttrEnumerator {
  VxVariant const *variant;
  VxVariantAttrMap::const_iterator position;
};

// What a visit answers: kVXVStop ends the walk, any other value goes on. A
// walk over a variant without data whose attributes it did not visit
// answers kVXVNoData.
enum VXVSelector : int32_t { kVXVContinue = 0, kVXVNoData = 1, kVXVStop = 2 };

// Receives (type, data) of a variant and of its nested attribute values.
class IVxVariantVisitor {
 public:
  virtual VXVSelector Visit(TD const &type, void *data) = 0;  // 0
  virtual ~IVxVariantVisitor() = default;
};

class VxVariant : public IFlexData {
 public:
  VxVariant();
  // Throws the int 1 when the copy fails.
  VxVariant(VxVariant const &source);
  ~VxVariant() override;
  VxVariant &operator=(VxVariant const &source);
  bool operator<(VxVariant const &other) const;
  // Null when memory runs out.
  static VxVariant *Create();

  // The flex-data interface. AddRef and Release answer 0; the last Release
  // destroys the variant.
  int32_t QueryInterface(VXIID const &iid, void **out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  int32_t SetBool(int32_t value) override;
  int32_t GetBool(int32_t *value) override;
  int32_t SetI32(int32_t value) override;
  int32_t GetI32(int32_t *value) override;
  int32_t SetUI32(uint32_t value) override;
  int32_t GetUI32(uint32_t *value) override;
  int32_t SetI64(int64_t value) override;
  int32_t GetI64(int64_t *value) override;
  int32_t SetUI64(uint64_t value) override;
  int32_t GetUI64(uint64_t *value) override;
  int32_t SetF64(double value) override;
  int32_t GetF64(double *value) override;
  int32_t SetC32(float re, float im) override;
  int32_t GetC32(float *re, float *im) override;
  int32_t SetC64(double re, double im) override;
  int32_t GetC64(double *re, double *im) override;
  int32_t SetQORStr(IQORStr const *text) override;
  int32_t GetQORStr(IQORStr *text) override;
  int32_t SetQORWStr(IQORWStr const *text) override;
  int32_t GetQORWStr(IQORWStr *text) override;
  int32_t SetQORBlob(IQORBlob const *blob) override;
  int32_t GetQORBlob(IQORBlob *blob) override;
  // Between two variants neither hands the call back: 1.
  int32_t SetFlexData(IFlexData const *source) override;
  int32_t GetFlexData(IFlexData *destination) const override;
  int32_t SetFlexDataStr(IQORBlob const *blob) override;
  int32_t GetFlexDataStr(IQORBlob *blob) const override;
  int32_t SetType(IFlexData *type) override;
  int32_t SetTopType(FLEXTYPE type) override;
  int32_t GetFlexDataItr(IFlexDataItr **iterator) override;
  FLEXTYPE GetTopType() const override;
  int32_t HasAttribute(IQORStr const *name) const override;
  int32_t SetScalarArray(FLEXTYPE type, int32_t numDims, int32_t const *dims, int32_t a, void const *data, int32_t b,
                         int32_t c) override;
  int32_t GetScalarArray(FLEXTYPE type, int32_t a, void *data, int32_t b, int32_t c) override;
  int32_t SetArrayShape(IFlexData *shape, int32_t a, int32_t *b) override;
  int32_t GetNumDims() const override;
  int32_t GetTotalEltCount() const override;
  int32_t GetDimSize(int32_t dim) const override;
  int32_t SetCluster(int32_t index, IFlexData *element) override;
  int32_t Read(ISequentialStream *stream) override;
  int32_t SetAttribute(IQORStr const *name, IFlexData *value) override;
  int32_t Write(ISequentialStream *stream) const override;
  int32_t DeleteAttribute(IQORStr const *name) override;
  int32_t DeleteAttributes() override;
  int32_t GetAttribute(IQORStr const *name, IFlexData **value) override;
  int32_t GetAttribute(FLEXATTR which, IFlexData **value) override;
  int32_t GetAttributeItr(IFlexDataItr **iterator) override;
  int32_t GetPath(PathRef **out) const override;
  int32_t GetBool(unsigned char *value) const override;
  int32_t Reserved53(void *, void *) override { return kFlexNotImplemented; }
  int32_t Reserved54(void *, void *) override { return kFlexNotImplemented; }
  int32_t Reserved55(void *, void *) override { return kFlexNotImplemented; }
  int32_t Reserved56(void *, void *) override { return kFlexNotImplemented; }
  uint32_t GetRefCount() const { return references_; }

  // Contents.
  FUNDO_NODISCARD MgErr SetContents(void *data, TDR const &type, int32_t keepAttributes, int32_t trusted, int32_t swapIn,
                    int32_t lenient, int32_t copyFlags, VXContext const *context);
  FUNDO_NODISCARD MgErr SetContents(VxVariant const &source, int32_t trusted, VXContext const *context, int32_t copyFlags);
  FUNDO_NODISCARD MgErr SetContentsInplace(void *data, TDR const &type, int32_t keepAttributes, int32_t trusted);
  FUNDO_NODISCARD MgErr SetToEmpty(int32_t trusted);
  FUNDO_NODISCARD MgErr GetContents(void *destination, TDR const &destinationType, int32_t trusted, int32_t swapOut,
                    int32_t copyFlags) const;
  FUNDO_NODISCARD MgErr GetContentsInplace(void *destination, TDR const &destinationType, int32_t trusted);
  // Releases everything held; answers the bytes released.
  int32_t DeflateData();
  int32_t IsEmpty() const;
  int32_t IsSane() const { return !data_ || !type_.IsNull() ? 1 : 0; }
  FUNDO_NODISCARD MgErr SanityCheck(VXContext const *context) const;
  // Without the host's complete-data-size procedure only the fixed amounts
  // are counted.
  void GetCompleteDataSize(uint32_t *count, uint32_t *bytes) const;
  VXVSelector VisitItems(IVxVariantVisitor *visitor);

  static int32_t Compare(VxVariant const &a, VxVariant const &b, bool ignoreTypedef, int32_t flags1, int32_t flags2);
  uint32_t ComputeHashValue() const;

  FUNDO_NODISCARD MgErr BeginTransaction(int32_t) override;
  FUNDO_NODISCARD MgErr EndTransaction() override;
  int32_t GetTransactionDepth() const { return depth_; }

  // Attributes; a set trusted flag skips the sanity check.
  FUNDO_NODISCARD MgErr SetAttribute(std::string const &name, void *data, TDR const &type, int32_t *replaced, int32_t trusted);
  FUNDO_NODISCARD MgErr GetAttribute(std::string const &name, void *destination, TDR const &destinationType, int32_t trusted) const;
  FUNDO_NODISCARD MgErr DeleteAttribute(std::string const &name, int32_t trusted);
  FUNDO_NODISCARD MgErr DeleteAllAttributes(int32_t trusted);
  int32_t HasAttribute(std::string const &name) const;
  int32_t GetAttributeCount() const;
  VxVariantAttrMap::const_iterator FindAttribute(std::string const &name) const;
  VxVariantAttrMap::const_iterator GetAttrMapBegin() const;
  VxVariantAttrMap::const_iterator GetAttrMapEnd() const;
  // The type of an attribute's value (void when it has none); the null
  // descriptor when the name is absent or the value is null.
  TDR GetAttrTDR(std::string const &name) const;
  void *GetAttrDataPtr(std::string const &name) const;
  // The index-th entry (below 1: the first); the caller keeps it below the count.
  VxVariantAttrMap::const_iterator GetIndAttribute(int32_t index) const;
  // Either handle may be null; each given one ends holding exactly the
  // attribute count of entries.
  FUNDO_NODISCARD MgErr GetAllAttributes(VxVariantAttrNameArrRec ***names, VxVariantAttrValueArrRec ***values, int32_t trusted) const;
  FUNDO_NODISCARD MgErr EnumAttributeBegin(VxVariantAttrEnumerator **enumerator) const;
  // The caller calls it at most GetAttributeCount() times.
  FUNDO_NODISCARD MgErr EnumAttributeNext(VxVariantAttrEnumerator *enumerator, char const **name, VxVariant const **value) const;
  FUNDO_NODISCARD MgErr EnumAttributeEnd(VxVariantAttrEnumerator *enumerator) const;
  // An estimate of the flattened size.
  int32_t GetSize() const;

  // The flattened record: answers the bytes written.
  int32_t Flatten(VXDataWriter *writer, int32_t) const;
  FUNDO_NODISCARD MgErr UnFlatten(VXDataReader *reader, int32_t copyFlags);

  TD const &GetType() const { return type_; }
  void *GetData() const { return data_; }
  // Set by every constructor: flex data read into the variant brings its
  // attributes along; the host clears it to take values alone.
  uint8_t GetExchangeFlag() const { return exchange_; }
  void SetExchangeFlag(uint8_t flag) { exchange_ = flag; }

 private:
  FUNDO_NODISCARD MgErr Insane() const;
  [[gnu::visibility("hidden")]] void MustNotBeInsane() const;
  [[gnu::visibility("hidden")]] void FreeBlock(TD const &type);
  [[gnu::visibility("hidden")]] int32_t WriteAttributes(VXDataWriter *writer) const;

  uint8_t exchange_ = 1;
  void *data_ = nullptr;
  VxVariantAttrMap *attributes_ = nullptr;
  uint32_t references_ = 1;
  int32_t depth_ = 0;
  TD type_;
};

// Free functions over variant pointers (null: the empty variant); the flat
// functions over variant slots are in VxVariantFlat.h.
MgErr VxVariantDestroy(VxVariant *var);
// *copy becomes a deep copy of var (null for null or an empty one).
FUNDO_NODISCARD MgErr VxVariantCopy(VxVariant const *var, VxVariant **copy);
FUNDO_NODISCARD MgErr VxVariantCopyWithContext(VxVariant const *var, VxVariant **copy, VXContext const *context, int32_t copyFlags);
// Equal values, attribute values pairwise in name order (the names are not
// compared), the same type; null equals a variant empty in content.
int32_t VxVariantIsSameAs(VxVariant const *a, VxVariant const *b);
int32_t VxVariantCompareSortable(VxVariant const *a, VxVariant const *b, int32_t flags1, int32_t flags2);
uint32_t VxVariantComputeHash(VxVariant const *var);
TDR VxVariantGetTypeOrVoid(VxVariant const *var);
// With a null writer the size at the running version.
int32_t VxVariantFlatten(VxVariant const *var, VXDataWriter *writer);
// Reads into *var, creating it when null; a variant created here that ends
// empty is destroyed. A null var consumes the record.
FUNDO_NODISCARD MgErr VxVariantUnFlatten(VXDataReader *reader, VxVariant **var, int32_t copyFlags);
uint32_t VxVariantGetFlattenedSize(VxVariant const *var, uint32_t version);
uint32_t VxVariantGetFlattenedSizeForWriter(VxVariant const *var, VXDataWriter *writer);
FUNDO_NODISCARD MgErr ConvertGDataToVxVariantEx(void *data, TDR const &type, VxVariant **var, int32_t lenient, int32_t copyFlags,
                                VXContext const *context);
FUNDO_NODISCARD MgErr ConvertVxVariantToGData(VxVariant *var, void *data, TDR const &type, int32_t copyFlags);
// An owning pointer to a deep copy: null when var is empty or the copy
// failed (*err, when given, receives the copy's result).
struct VxVariantDestroyer {
  void operator()(VxVariant *var) const;
};
using VxVariantAutoPtr = std::unique_ptr<VxVariant, VxVariantDestroyer>;
VxVariantAutoPtr VxVariantAutoPtrCopy(VxVariant const *var, int32_t *err);

// The host's debug print of a variant (tags and refnums print their user
// data through it); nothing is printed without one.
using VxVariantPrintProc = void (*)(unsigned char const *prefix, VxVariant *var);
void SetPrintDebugVariantProc(VxVariantPrintProc proc);
void PrintDebugVariant(unsigned char const *prefix, VxVariant const *var);
// The host's check of a type read with a variant from a stream whose reader
// asks for it (option 0x2): a non-zero answer ends the read with it.
using VxVariantUnresolvedCheckProc = int32_t (*)(TDR const &type);
void SetTDRContainsUnresolvedForDiagUDClassProc(VxVariantUnresolvedCheckProc proc);
FUNDO_NODISCARD MgErr InitVxVariantSupport();
// Nothing to release: the support holds nothing beyond the process.
void UninitVxVariantSupport();

MgErr DisposeVxVariantAttrNameArrHdl(void *handle);
MgErr DisposeVxVariantAttrValueArrHdl(void *handle);
FUNDO_NODISCARD MgErr ReallocVxVariantArrayHandle(VxVariantArray ***handle, int32_t count);

VANTRIX_API_END
