// vantrix/data/HostManagers.h - the host's reference manager, object manager
// and Sightline helper: what only the host knows about refnum tags,
// user-defined refnums, class hierarchies and refnums in flex data. The library stores one process-wide pointer to each
// (never owned, the last setter wins) and reaches them by slot position.
#pragma once

#include <cstdint>
#include <vector>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDR;
class TDROMId;
class VXDataReader;
class VXDataWriter;

class IReferenceManagerForVantrix {
 public:
  virtual uint32_t FlatTagSize(void const *datum) = 0;                                        // 1
  virtual uint32_t FlatTagSizeUserDefined(void const *datum) = 0;                             // 2
  virtual int32_t TagToText(void const *source, void *destination, int32_t length) = 0;       // 3
  virtual int32_t TagToTextUserDefined(void const *source, void *destination, int32_t length) = 0;  // 4
  virtual int32_t TagFromText(LStr *text, void *datum, TDR const &refnumTD) = 0;              // 5
  virtual int32_t TagFromTextUserDefined(LStr *text, void *datum, TDR const &refnumTD) = 0;   // 6
  virtual int32_t WriteTag(void const *datum, VXDataWriter *writer) = 0;                      // 7
  virtual int32_t WriteTagUserDefined(void const *datum, VXDataWriter *writer) = 0;           // 8
  virtual int32_t UserDefinedFormOn() = 0;                                                    // 9

  virtual ~IReferenceManagerForVantrix() = default;
};

class IObjectManagerForVantrix {
 public:
  // write 0 asks the size, 1 writes.
  virtual int32_t TagFlattenData(TDR const &td, void const *datum, int32_t write, void *p1, VXDataWriter *writer,
                                 int32_t p2, int32_t sizeSoFar) = 0;                           // 1
  virtual bool WriteTag(TDR const &td, void const *datum, void *p1, VXDataWriter *writer, int32_t p2) = 0;  // 2
  virtual int32_t RefnumFromInteger(int32_t zero, int32_t const *value, void *datum, TDR const &td, int32_t a,
                                    int32_t b) = 0;                                            // 3
  virtual int32_t RefnumToInteger(void const *datum, int32_t *value, int32_t *second) = 0;     // 4
  virtual int32_t HasClassHierarchy(TDROMId const &omid) = 0;                                  // 5
  virtual int32_t IsConvertible(TDROMId const &from, TDROMId const &to) = 0;                   // 6
  virtual int32_t GetClassFlavor(TDROMId const &omid) = 0;                                     // 7
  virtual int32_t AreClassesRelated(TDROMId const &a, TDROMId const &b) = 0;                   // 8
  virtual int32_t GetClassOMId(TDROMId const &omid, TDROMId *out) = 0;                         // 9
  virtual int32_t IsIVICompatible(TDR const &a, TDR const &b) = 0;                             // 10
  virtual int32_t IsUserDefinedClassDistinct(TDROMId const &omid) = 0;                         // 11
  virtual int32_t ReadTagFlattenData(TDR const &td, void *datum, VXDataReader *reader) = 0;    // 12

  virtual ~IObjectManagerForVantrix() = default;
};

// Writes and reads the refnums of the one kind that flex data carries; what
// the bytes hold is the host's.
class ISightlineHelper {
 public:
  // The refnum descriptor whose data the helper exchanges.
  virtual TDR AcceptedRefnumTD() = 0;
  // Appends the refnum's bytes; non-zero is an error.
  virtual int32_t WriteRefnum(void const *datum, std::vector<uint8_t> *out) = 0;
  // Fills the datum from `length` bytes; non-zero is an error.
  virtual int32_t ReadRefnum(uint8_t const *bytes, uint32_t length, void *datum) = 0;

  virtual ~ISightlineHelper() = default;
};

void SetReferenceManager(IReferenceManagerForVantrix *manager);
IReferenceManagerForVantrix *GetReferenceManagerForVantrix();
void SetObjectManager(IObjectManagerForVantrix *manager);
IObjectManagerForVantrix *GetObjectManagerForVantrix();
void SetSightlineHelper(ISightlineHelper *helper);
ISightlineHelper *GetSightlineHelper();

VANTRIX_API_END
