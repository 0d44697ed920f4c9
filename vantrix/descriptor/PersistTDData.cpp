// The context of one flatten or unflatten run.
#include "vantrix/descriptor/PersistTDData.h"

#include <mutex>
#include <new>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/VXCMutate.h"

namespace {
// The first character goes in the low byte, so 'P','T','D','D' becomes 0x44445450.
constexpr uint32_t FourChars(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
}  // namespace

// CheckVersion runs first because it sets consolidationAllowed_, which the next line reads. The
// type list is dropped when the version rules out consolidated types or types are suppressed.
PersistTDData::PersistTDData(TMTypeList *typeList, VXContext *context, uint32_t version,
                             int32_t suppressTypes, int32_t passThrough)
    : typeList_(typeList),
      context_(context),
      version_(version),
      suppressTypes_(suppressTypes),
      passThrough_(passThrough) {
  CheckVersion();
  if (!consolidationAllowed_ || suppressTypes_ != 0) typeList_ = nullptr;
}

PersistTDData::PersistTDData(uint32_t version) : version_(version) { CheckVersion(); }

// The type-index queue is copied deeply, so each object owns and deletes its own queue.
PersistTDData::PersistTDData(PersistTDData const &other)
    : typeList_(other.typeList_),
      context_(other.context_),
      version_(other.version_),
      suppressTypes_(other.suppressTypes_),
      passThrough_(other.passThrough_),
      consolidationBlocked_(other.consolidationBlocked_),
      saveForPrevWarning_(other.saveForPrevWarning_),
      unused_(other.unused_),
      consolidationAllowed_(other.consolidationAllowed_) {
  if (other.typeIndexQueue_) typeIndexQueue_ = new std::deque<int32_t>(*other.typeIndexQueue_);
}

PersistTDData::~PersistTDData() { delete typeIndexQueue_; }

uint32_t PersistTDData::GetType() const { return FourChars('P', 'T', 'D', 'D'); }

// A version newer than the current one is reported. Consolidation is allowed unless the version
// must be mutated for consolidated types.
void PersistTDData::CheckVersion() {
  if (version_ > CurrentAppVersion()) {
    FUNDO_DEBUG_REPORT(kDebugSerious, 0x56500001u, "The API version should be passed to VXDataWriter");
  }
  consolidationAllowed_ = VersionShouldMutate(version_, StreamVersion::kConsolidatedTypes) ? 0 : 1;
}

// This is true only when consolidation is allowed, some source of types is set (a type list,
// pass-through or suppression) and nothing has blocked it.
bool PersistTDData::PersistingWithConsolidatedTypes() const {
  return consolidationAllowed_ && (typeList_ || passThrough_ || suppressTypes_) && consolidationBlocked_ == 0;
}

// A type list is ignored under the same conditions under which the constructor drops one.
void PersistTDData::SetTypeList(TMTypeList *typeList) {
  if (consolidationAllowed_ && suppressTypes_ == 0) typeList_ = typeList;
}

bool PersistTDData::VersionUsedSuppressedConsolidatedTypes() const {
  return VersionShouldMutate(version_, StreamVersion::kSuppressedConsolidated);
}

void PersistTDData::LogSaveForPrevWarning(int32_t code) const {
  if (saveForPrevWarning_) saveForPrevWarning_->LogWarning(code);
}

// The queue is created on first use and freed in the destructor.
std::deque<int32_t> &PersistTDData::TypeIndexQueue() {
  if (!typeIndexQueue_) typeIndexQueue_ = new std::deque<int32_t>;
  return *typeIndexQueue_;
}

// A single instance for the current version, built on the first call.
PersistTDData *GetPersistTDDataCurrentVersion() {
  static PersistTDData current(CurrentAppVersion());
  return &current;
}
