// The host's managers: one process-wide pointer each.
#include "vantrix/data/HostManagers.h"

namespace {
// Each slot starts null, so its getter answers null until the matching setter has run; nothing in
// this file deletes what it was given.
IReferenceManagerForVantrix *gReferenceManager = nullptr;
IObjectManagerForVantrix *gObjectManager = nullptr;
ISightlineHelper *gSightlineHelper = nullptr;
}  // namespace

// Each setter is a plain store with no locking: the last call wins, and passing null clears the
// slot.
void SetReferenceManager(IReferenceManagerForVantrix *manager) { gReferenceManager = manager; }
IReferenceManagerForVantrix *GetReferenceManagerForVantrix() { return gReferenceManager; }
void SetObjectManager(IObjectManagerForVantrix *manager) { gObjectManager = manager; }
IObjectManagerForVantrix *GetObjectManagerForVantrix() { return gObjectManager; }
void SetSightlineHelper(ISightlineHelper *helper) { gSightlineHelper = helper; }
ISightlineHelper *GetSightlineHelper() { return gSightlineHelper; }
