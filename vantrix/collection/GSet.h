// vantrix/collection/GSet.h - typed sets: ordered sets of unique elements of one type,
// the runtime objects behind set collection data. Plain integers are held
// by value, strings as owned handles, every other type as data blocks
// through a dispatch table.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "vantrix/collection/GData.h"
#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

// Everything from here to VANTRIX_API_END at the end of the header is wrapped by the export
// macros.
VANTRIX_API_BEGIN

class VXDataReader;
// Only declared, because the flattening members below take readers and writers by pointer and need
// no definitions here.
class VXDataWriter;

// A root with only a virtual destructor, so a concrete set can be destroyed through a base
// pointer.
class GCollection {
 public:
  virtual ~GCollection() = default;
};

// Selects the concrete set layout. FindSpecialization maps an element type to one of these values.
// The same value must be passed to Factory, IteratorFactory and IteratorUnfactory, so that an
// iterator cell fits the sets that walk it.
enum StdSetSpecialization : int32_t {
  kSetFindSpecialization = 0,
  kSetGeneric = 1,
  kSetLStrHandle = 2,
  kSetInt64 = 3,
  kSetUInt64 = 4,
  kSetInt32 = 5,
  kSetUInt32 = 6,
  kSetInt16 = 7,
  kSetUInt16 = 8,
  kSetInt8 = 9,
  kSetUInt8 = 10,
};

constexpr MgErr kDuplicateSetElement = 130;

// Changes an element datum in place (Transform).
class GElementMutator {
 public:
  virtual ~GElementMutator() = default;                // 0
  FUNDO_NODISCARD virtual MgErr Mutate(void *elementDatum) = 0;        // 1
};

// The trailing numbers give each virtual's place in declaration order, the destructor included.
// Inserting or reordering a virtual changes what every later number refers to.
class GSet : public GCollection {
 public:
  // The context is stored as given and never freed here; GetContext hands the same pointer back.
  explicit GSet(VXContext const *context) : context_(context) {}
  virtual uint32_t Size() const = 0;                                                     // 1
  virtual bool IsEmpty() const = 0;                                                      // 2
  ~GSet() override = default;                                                            // 3
  virtual GSet *Clone() const = 0;                                                       // 4
  FUNDO_NODISCARD virtual MgErr CopyFrom(GSet const &source) = 0;                                        // 5
  virtual int32_t Compare(GSet const &other, bool equalityOnly, bool skipContextCheck) const = 0;  // 6
  FUNDO_NODISCARD virtual MgErr Insert(void *elementDatum, DataOwnership mode, bool *alreadyPresent) = 0;  // 7
  virtual void Remove(void const *elementDatum, bool *notFound) = 0;                     // 8
  FUNDO_NODISCARD virtual MgErr Transform(GElementMutator &mutator, bool *merged) = 0;                   // 9
  virtual void Clear() = 0;                                                              // 10
  virtual int32_t DeflateContents(bool includeObject) = 0;                               // 11
  virtual void GetMemoryUsage(int32_t *blocks, int32_t *bytes) const = 0;                // 12
  virtual bool Contains(void const *elementDatum) const = 0;                             // 13
  virtual void GetFirstAndLast(void **first, void **last) const = 0;                     // 14
  // Iterator cells are opaque. NewIterator makes one, and ResetIterator, AdvanceIterator,
  // IteratorAtEnd and IteratorElement walk it. DeleteIterator receives the cell's address so it
  // can release it.
  FUNDO_NODISCARD virtual MgErr NewIterator(void **iterator) const = 0;                                  // 15
  virtual void DeleteIterator(void **iterator) const = 0;                                // 16
  virtual void ResetIterator(void *iterator) const = 0;                                  // 17
  virtual void AdvanceIterator(void *iterator) const = 0;                                // 18
  virtual bool IteratorAtEnd(void *iterator) const = 0;                                  // 19
  virtual void *IteratorElement(void *iterator) const = 0;                               // 20
  virtual void *NextElement(void *iterator, void *atEnd) const = 0;                      // 21
  // The set descriptor's WriteData calls WriteElements on the held set, and its ReadData calls
  // ReadElements with the number of elements to read.
  virtual uint32_t FlatDataSize(VXDataWriter *writer) const = 0;                         // 22
  virtual void WriteElements(VXDataWriter *writer) const = 0;                            // 23
  FUNDO_NODISCARD virtual MgErr ReadElements(VXDataReader *reader, int32_t count) = 0;                   // 24
  virtual int32_t VerifyData(VXContext const *context) const = 0;                        // 25
  virtual TriStateCompareFunctor *GetCompareFunctor() const = 0;                         // 26

  VXContext const *GetContext() const { return context_; }

  // TDSetCollectionImp::ReadData calls this once per read and passes the result on to Factory.
  static StdSetSpecialization FindSpecialization(TDR const &elementType);
  // Null when no set could be made.
  static GSet *Factory(StdSetSpecialization spec, TDR const &elementType, VXContext const *context,
                       GDataDispatchGenProcs *procs);
  // An unpositioned iterator cell that any set of the specialization can
  // reset and walk (null when it cannot be made), and its release.
  static void *IteratorFactory(StdSetSpecialization spec, TDR const &elementType);
  // Must get the same spec and element type as the IteratorFactory call that made the cell.
  static void IteratorUnfactory(StdSetSpecialization spec, TDR const &elementType, void **iterator);

 protected:
  // Protected so that concrete sets can reach the context directly.
  VXContext const *context_;
};

VANTRIX_API_END
