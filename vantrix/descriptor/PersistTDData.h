// vantrix/descriptor/PersistTDData.h - what one flatten or unflatten run shares: the
// stream's version word, the consolidated type list and the context.
#pragma once

#include <cstdint>
#include <deque>

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TMTypeList;
class VXContext;

// Told when data is saved for a previous version and something is lost.
class SaveForPrevWarningInterface {
 public:
  virtual void LogWarning(int32_t code) = 0;  // 0
 protected:
  virtual ~SaveForPrevWarningInterface() = default;
};

class PersistTDData {
 public:
  PersistTDData(TMTypeList *typeList, VXContext *context, uint32_t version, int32_t suppressTypes,
                int32_t passThrough);
  explicit PersistTDData(uint32_t version);
  PersistTDData(PersistTDData const &other);
  PersistTDData &operator=(PersistTDData const &) = delete;

  // The bytes "PTDD", lowest first.
  virtual uint32_t GetType() const;  // 0
  virtual ~PersistTDData();          // 1

  bool PersistingWithConsolidatedTypes() const;
  void SetTypeList(TMTypeList *typeList);
  bool VersionUsedSuppressedConsolidatedTypes() const;
  void LogSaveForPrevWarning(int32_t code) const;

  TMTypeList *GetTypeList() const { return typeList_; }
  VXContext *GetContext() const { return context_; }
  uint32_t GetVersion() const { return version_; }
  void SetVersion(uint32_t version) { version_ = version; }
  int32_t GetSuppressTypes() const { return suppressTypes_; }
  int32_t GetPassThrough() const { return passThrough_; }
  bool ConsolidationAllowed() const { return consolidationAllowed_ != 0; }
  void SetConsolidationBlocked(int32_t blocked) { consolidationBlocked_ = blocked; }
  void SetSaveForPrevWarning(SaveForPrevWarningInterface *warning) { saveForPrevWarning_ = warning; }
  // The pass-through run's queue of type indexes, made on first use.
  std::deque<int32_t> &TypeIndexQueue();
  std::deque<int32_t> const *TypeIndexQueueIfAny() const { return typeIndexQueue_; }

 private:
  [[gnu::visibility("hidden")]] void CheckVersion();

  TMTypeList *typeList_ = nullptr;
  VXContext *context_ = nullptr;
  uint32_t version_ = 0;
  int32_t suppressTypes_ = 0;
  int32_t passThrough_ = 0;
  int32_t consolidationBlocked_ = 0;
  SaveForPrevWarningInterface *saveForPrevWarning_ = nullptr;
  void *unused_ = nullptr;
  int32_t consolidationAllowed_ = 0;
  std::deque<int32_t> *typeIndexQueue_ = nullptr;
};

// A run at the running application's version, made on first use.
PersistTDData *GetPersistTDDataCurrentVersion();

VANTRIX_API_END
