// fundo/config/ResourceManager.h - the resource manager's table of open resource
// files (a cookie jar), the resource-file settings and locks, and the null
// resource-file and resource objects.
//
// A cookie jar hands out small identifiers for stored records and keeps them
// in a four-level radix tree (4, 5, 5 and 6 bits) of pointer blocks, with its
// own "JarRights" lock and statistics reported when it is disposed.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/threads/ThMutex.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

struct CookieJarTree;

// The jar's record, reached through the MCJar handle. MCCreateJar allocates it cleared, and
// MCDisposeJar frees it together with its tree and lock.
struct CookieJarRecord {
  // Stays nullptr when creating the lock fails; the jar is still returned.
  ThMutex lock;
  // Set at creation from the low 12 bits of the clock, and never 0.
  uint32_t id;
  // Owned by the jar: MCDisposeJar frees every block of the tree and then the tree itself.
  CookieJarTree *tree;
  int32_t recordSize;
  // recordSize plus an 8-byte header, rounded up to 4 bytes, or to 64 bytes when alignment is
  // nonzero.
  int32_t slotSize;
  int32_t cookieCount;
  int32_t alignment;
  // Set to 0 at creation and copied into the statistics by MCJarStatistics.
  int32_t highWater;
};
using MCJar = CookieJarRecord **;

// Filled by MCJarStatistics. size is in bytes and counts the record, each inner node's pointer
// array and each pouch's 64 slots.
struct MCJarStats {
  int32_t highWater;
  int32_t treeNodes;
  int32_t pouches;
  int32_t size;
};

// Answers nullptr when the record, the tree or the tree's layout check fails.
MCJar MCCreateJar(int32_t recordSize, int32_t alignment);
FUNDO_NODISCARD MgErr MCJarCookieCount(MCJar jar, int32_t *out);
MCJarStats MCJarStatistics(MCJar jar);
MgErr MCDisposeJar(MCJar jar);

// Base for jars held by an object. The destructor disposes jar_ only if a derived constructor set
// it.
class BaseCookieJar {
 public:
  virtual ~BaseCookieJar();
  MCJar Jar() const { return jar_; }

 protected:
  MCJar jar_ = nullptr;
};

// The jar stores only pointers to it, so its definition is not needed here.
class ResClassStorage;

// The jar of the resource manager: records are ResClassStorage pointers.
class ResClassStorageCookieJar : public BaseCookieJar {
 public:
  ResClassStorageCookieJar();
};

// The resource-file settings, read when the service starts.
bool ShareReadOnlyResourceFiles();
// Before start, after stop, or when creation failed, the locks and the jar answer nullptr. Sharing
// defaults to on and weak validation to off.
bool UseWeakRsrcFileValidation();
ThMutex ResourceFileLock();
// This lock exists only when ResourceFileLock exists and sharing is on.
ThMutex SharedReadOnlyResourceFileLock();
ResClassStorageCookieJar *OpenResourceFiles();

// Resource-file and resource interfaces; their operations read and write
// resource files, which nothing here does yet, so only the null objects
// exist. Arguments are 32-bit words.
class ResChain {
 public:
  virtual ~ResChain() = default;
  FUNDO_NODISCARD virtual MgErr Slot1() = 0;
  FUNDO_NODISCARD virtual MgErr Slot2(int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot3(int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot4(int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot5(int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot6(int32_t, int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot7(int32_t, int32_t) = 0;
};

// Adds Slot8 to Slot24, so the slot numbers run on from ResChain.
class ResFile : public ResChain {
 public:
  FUNDO_NODISCARD virtual MgErr Slot8() = 0;
  FUNDO_NODISCARD virtual MgErr Slot9(int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot10(int32_t, int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot11(int32_t, int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot12(int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot13(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot14(int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot15(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot16(int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot17(int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot18(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot19(int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot20(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot21(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot22(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot23(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot24(int32_t) = 0;
};

class Resource {
 public:
  virtual ~Resource() = default;
  FUNDO_NODISCARD virtual MgErr Slot1() = 0;
  FUNDO_NODISCARD virtual MgErr Slot2() = 0;
  FUNDO_NODISCARD virtual MgErr Slot3() = 0;
  FUNDO_NODISCARD virtual MgErr Slot4(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot5(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot6(int32_t, int32_t, int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot7(int32_t) = 0;
  FUNDO_NODISCARD virtual MgErr Slot8() = 0;
  FUNDO_NODISCARD virtual MgErr Slot9() = 0;
  FUNDO_NODISCARD virtual MgErr Slot10() = 0;
  FUNDO_NODISCARD virtual MgErr Slot11() = 0;
  FUNDO_NODISCARD virtual MgErr Slot12(int32_t) = 0;
};

// Every override ignores its arguments and answers a fixed code.
class NULLResFile final : public ResFile {
 public:
  FUNDO_NODISCARD MgErr Slot1() override;
  FUNDO_NODISCARD MgErr Slot2(int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot3(int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot4(int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot5(int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot6(int32_t, int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot7(int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot8() override;
  FUNDO_NODISCARD MgErr Slot9(int32_t, int32_t, int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot10(int32_t, int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot11(int32_t, int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot12(int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot13(int32_t) override;
  FUNDO_NODISCARD MgErr Slot14(int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot15(int32_t) override;
  FUNDO_NODISCARD MgErr Slot16(int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot17(int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot18(int32_t) override;
  FUNDO_NODISCARD MgErr Slot19(int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot20(int32_t) override;
  FUNDO_NODISCARD MgErr Slot21(int32_t) override;
  FUNDO_NODISCARD MgErr Slot22(int32_t) override;
  FUNDO_NODISCARD MgErr Slot23(int32_t) override;
  FUNDO_NODISCARD MgErr Slot24(int32_t) override;
};

// Follows the same pattern as NULLResFile. Slot1 alone also reports "Releasing a non-resource"
// through the debug output.
class NULLResource final : public Resource {
 public:
  FUNDO_NODISCARD MgErr Slot1() override;
  FUNDO_NODISCARD MgErr Slot2() override;
  FUNDO_NODISCARD MgErr Slot3() override;
  FUNDO_NODISCARD MgErr Slot4(int32_t) override;
  FUNDO_NODISCARD MgErr Slot5(int32_t) override;
  FUNDO_NODISCARD MgErr Slot6(int32_t, int32_t, int32_t) override;
  FUNDO_NODISCARD MgErr Slot7(int32_t) override;
  FUNDO_NODISCARD MgErr Slot8() override;
  FUNDO_NODISCARD MgErr Slot9() override;
  FUNDO_NODISCARD MgErr Slot10() override;
  FUNDO_NODISCARD MgErr Slot11() override;
  FUNDO_NODISCARD MgErr Slot12(int32_t) override;
};

FUNDO_API_END
