// fundo/MGPlacement.cpp - the list of placement deletors.
#include "fundo/MGPlacement.h"

#include <mutex>

namespace {

MGPlacementDeletor *gDeletors = nullptr;
std::mutex gDeletorLock;

}  // namespace

// Pushes at the head under the lock, so a run goes newest first; a null deletor is ignored.
void MGPlacementNewRegisterDeletor(MGPlacementDeletor *deletor) {
  if (!deletor) return;
  std::lock_guard<std::mutex> guard(gDeletorLock);
  deletor->next = gDeletors;
  gDeletors = deletor;
}

void MGPlacementRunDeletors() {
  MGPlacementDeletor *list;
  {
    std::lock_guard<std::mutex> guard(gDeletorLock);
    list = gDeletors;
    gDeletors = nullptr;
  }
  // Deleting outside the lock lets a destructor register a deletor again without deadlock.
  while (list) {
    MGPlacementDeletor *next = list->next;
    delete list;
    list = next;
  }
}
