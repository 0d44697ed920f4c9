// vantrix/HostManagers.h - the two interfaces the host program implements for
// refnum tags, user-defined refnums and object references. The library only
// calls them; the host installs them once, before any refnum is used. Each
// setter stores one process-wide pointer (null included, last call wins) and
// never takes ownership. Error answers of the managers are passed on as they
// come.
//
// The host calls in by slot position: keep the order of the operations, the
// destructor last.
#pragma once

#include <cstdint>

#include "fundo/MemoryManager.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDR;
class TDROMId;
class TDRUserDefinedTagFlattenRefnum;
class VXDataReader;
class VXDataWriter;

// `datum` is always the address of a refnum datum.
class IReferenceManagerForVantrix {
 public:
  virtual uint32_t FlatTagSize(void const *datum) = 0;                                          // 0
  virtual uint32_t FlatTagSizeUserDefined(void const *datum) = 0;                               // 1
  virtual int32_t TagToText(void const *source, void *destination, int32_t destinationLength) = 0;  // 2
  virtual int32_t TagToTextUserDefined(void const *source, void *destination,
                                       int32_t destinationLength) = 0;                           // 3
  virtual int32_t TagFromText(LStr *text, void *datum, TDR const &refnumTD) = 0;               // 4
  // The datum is the two-word user-defined form.
  virtual int32_t TagFromTextUserDefined(LStr *text, void *datum, TDR const &refnumTD) = 0;    // 5
  // The tag's text as one long string (32-bit count, then the characters).
  virtual int32_t WriteTag(void const *datum, VXDataWriter *writer) = 0;                        // 6
  virtual int32_t WriteTagUserDefined(void const *datum, VXDataWriter *writer) = 0;             // 7
  // Non-zero while the user-defined form is on.
  virtual int32_t UserDefinedFormOn() = 0;                                                       // 8

 virtual ~IReferenceManagerForVantrix() = default;
};

// dsp and mode: the writer's display and mode answers (null and 0 for this
// library's writers).
class IObjectManagerForVantrix {
 public:
  // write 0 answers the size only, 1 writes; answers the bytes.
  virtual int32_t TagFlattenData(TDR const &td, void const *datum, int32_t write, void *dsp, VXDataWriter *writer,
                                 int32_t mode, int32_t sizeSoFar) = 0;                            // 0
  // True when it wrote the tag itself.
  virtual bool WriteTag(TDR const &td, void const *datum, void *dsp, VXDataWriter *writer, int32_t mode) = 0;  // 1
  virtual int32_t RefnumFromInteger(int32_t zero, int32_t const *value, void *datum, TDR const &td, int32_t zeroA,
                                    int32_t zeroB) = 0;                                           // 2
  // *value and *second are preset to 0 by the caller.
  virtual int32_t RefnumToInteger(void const *datum, int32_t *value, int32_t *second) = 0;     // 3
  virtual int32_t HasClassHierarchy(TDROMId const &omId) = 0;                                  // 4
  virtual int32_t IsConvertible(TDROMId const &from, TDROMId const &to) = 0;                   // 5
  // 0 (no class checks), 1 or 3.
  virtual int32_t GetClassFlavor(TDROMId const &omId) = 0;                                     // 6
  virtual int32_t AreClassesRelated(TDROMId const &a, TDROMId const &b) = 0;                   // 7
  virtual void GetClassOMId(TDROMId const &omId, TDROMId *classOMId) = 0;                      // 8
  virtual int32_t IsIVICompatible(TDR const &a, TDR const &b) = 0;                             // 9
  virtual int32_t UserDefinedClassCheck(TDROMId const &omId) = 0;                              // 10
  virtual void ReadTagFlattenData(TDRUserDefinedTagFlattenRefnum const &td, void *datum, VXDataReader *reader) = 0;  // 11

 virtual ~IObjectManagerForVantrix() = default;
};

extern "C" {
void SetReferenceManager(IReferenceManagerForVantrix *manager);
void SetObjectManager(IObjectManagerForVantrix *manager);
// Null until the host installs one.
IReferenceManagerForVantrix *GetReferenceManagerForVantrix();
IObjectManagerForVantrix *GetObjectManagerForVantrix();
}

VANTRIX_API_END
