// fundo/config/ThThread.cpp - thread settings: priorities from configuration, the
// thread-local slot and the lock around thread creation.
//
// Priorities are read and reported here; no thread of the runtime applies
// them to an operating-system thread.
#include "fundo/config/ThThread.h"

#include <pthread.h>

#include "fundo/config/ConfigManager.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"
#include "fundo/strings/StringUtils.h"

// Each row gives the configuration token, the name used in reports and the default priority. The
// rows run from background to time critical, which is the index order that ThThreadPriority and
// the report use.
ThreadPriorityToken const kThreadPriorityTokens[kThreadPriorityCount] = {
    {"thpri_bgrnd", "background", -15},
    {"thpri_normal", "normal", 0},
    {"thpri_high", "high (VI 'above normal')", 1},
    {"thpri_vhigh", "very high (VI 'high')", 2},
    {"thpri_tcrit", "time critical", 15},
};

namespace {

// One id tags the report lines and the other tags the inconsistency messages.
constexpr uint32_t kPriorityReportId = 0x7E100001u;
constexpr uint32_t kPriorityInconsistentId = 0x7E100002u;

// Preset to the table defaults, so ThThreadPriority answers the defaults before the service
// starts.
int32_t gPriorities[kThreadPriorityCount] = {-15, 0, 1, 2, 15};
pthread_key_t gLocalKey;
// gLocalKey holds a valid key only while this flag is true.
bool gLocalKeyMade = false;
ThMutex gCreateThreadLock = nullptr;

}  // namespace

int32_t ThThreadPriority(int32_t index) {
  // An index outside 0..4 answers 0, which is the same as normal.
  if (index < 0 || index >= kThreadPriorityCount) return 0;
  return gPriorities[index];
}

void ThThreadReportPriorities(int32_t const priorities[kThreadPriorityCount]) {
  FUNDO_DEBUG_REPORT(kDebugLevel0, kPriorityReportId, "using thread priorities:");
  for (int32_t i = 0; i < kThreadPriorityCount; ++i) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kPriorityReportId, "\t", kThreadPriorityTokens[i].name, ": ", priorities[i]);
  }
  // Each priority from index 2 up must be at least the one before it. With the defaults -15, 0, 1,
  // 2, 15 nothing is reported; with high at 3 and very high at 2 one message names high.
  for (int32_t i = 2; i < kThreadPriorityCount; ++i) {
    if (priorities[i] >= priorities[i - 1]) continue;
    FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, kPriorityInconsistentId,
                             "inconsistent thread priority token configuration: ", kThreadPriorityTokens[i - 1].name,
                             " is higher priority than ", kThreadPriorityTokens[i].name);
  }
}

// Before the start, after the stop, or when key creation failed, the slot reads as NULL and writes
// to it are dropped.
void *ThThreadGetLocal() { return gLocalKeyMade ? pthread_getspecific(gLocalKey) : nullptr; }

void ThThreadSetLocal(void *value) {
  if (gLocalKeyMade) pthread_setspecific(gLocalKey, value);
}

ThMutex ThThreadCreateLock() { return gCreateThreadLock; }

class ThThreadServiceObject : public RefcountedServiceObject_T<ThThreadServiceObject> {
 public:

  char const *Name() override { return "ThThread"; }
  // These services have to be running first: the mutex services for ThMutexCreate, and the
  // configuration services for CfgGetDefault.
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(ThMutexService());
    list->Add(ThEventService());
    list->Add(ConfigManagerService());
    list->Add(ConfigCoreTypesService());
  }
  FUNDO_NODISCARD MgErr DoStart() override {
    // The key is created only once. If creation fails the flag stays false and the thread-local
    // slot does nothing.
    if (!gLocalKeyMade) gLocalKeyMade = pthread_key_create(&gLocalKey, nullptr) == 0;
    for (int32_t i = 0; i < kThreadPriorityCount; ++i) {
      int32_t value = kThreadPriorityTokens[i].defaultPriority;
      unsigned char token[256];
      // The token goes into a 256-byte buffer through CToPStr before the lookup.
      CToPStr(kThreadPriorityTokens[i].token, token);
      // A missing token leaves the preset default in place.
      if (CfgGetDefault(kCfgI32, token, &value) != mgNoErr) value = kThreadPriorityTokens[i].defaultPriority;
      gPriorities[i] = value;
    }
    ThThreadReportPriorities(gPriorities);
    // Without its lock, thread creation would run unserialised: the start fails instead.
    if (!gCreateThreadLock) return ThMutexCreate(&gCreateThreadLock, "gCreateThread");
    return mgNoErr;
  }
  FUNDO_NODISCARD MgErr DoStop() override {
    // Clearing the lock and the key flag lets a later DoStart create both again.
    ThMutexDestroy(gCreateThreadLock);
    gCreateThreadLock = nullptr;
    if (gLocalKeyMade) pthread_key_delete(gLocalKey);
    gLocalKeyMade = false;
    return mgNoErr;
  }
};

IServiceObject *ThThreadService() { return ThThreadServiceObject::Instance(); }
