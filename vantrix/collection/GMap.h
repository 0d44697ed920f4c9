// vantrix/collection/GMap.h - typed maps: ordered maps from unique keys to values, the
// runtime objects behind map collection data. String keys are held as owned
// handles, other keys and every value as data blocks through their types'
// dispatch tables.
#pragma once

#include <cstdint>

#include "vantrix/collection/GSet.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

enum StdMapSpecialization : int32_t { kMapFindSpecialization = 0, kMapGeneric = 1, kMapLStrHandle = 2 };

// Error that ReadEntries returns when the incoming data holds the same key twice.
constexpr MgErr kDuplicateMapKey = 131;

// Abstract ordered map. Factory builds the concrete map; callers work through this interface, and
// iterators are opaque pointers owned by the map that made them.
class GMap : public GCollection {
 public:
  // The context is stored for Compare, which orders maps from different contexts by context
  // address before anything else.
  explicit GMap(VXContext const *context) : context_(context) {}
  virtual uint32_t Size() const = 0;                                                         // 1
  virtual bool IsEmpty() const = 0;                                                          // 2
  ~GMap() override = default;                                                                // 3
  virtual GMap *Clone() const = 0;                                                           // 4
  // source must be the same concrete type as this map; the implementation casts it without
  // checking.
  FUNDO_NODISCARD virtual MgErr CopyFrom(GMap const &source) = 0;                                            // 5
  // Returns -1, 0 or 1; with equalityOnly, any difference gives 1.
  virtual int32_t Compare(GMap const &other, bool equalityOnly, bool skipContextCheck) const = 0;  // 6
  // keyExisted reports whether the key was already present. valueUnchanged, when passed, reports
  // that an existing key already held an equal value, in which case nothing is stored.
  FUNDO_NODISCARD virtual MgErr Insert(void *keyDatum, DataOwnership keyMode, void *valueDatum, DataOwnership valueMode,
                       bool *keyExisted, bool *valueUnchanged) = 0;                          // 7
  // valueOut receives the removed value, or the type's default on a miss.
  virtual void Remove(void const *keyDatum, void *valueOut, bool *notFound) = 0;             // 8
  // merged reports that mutated keys collided and their entries were combined.
  FUNDO_NODISCARD virtual MgErr Transform(GElementMutator *keyMutator, GElementMutator *valueMutator, bool *merged) = 0;  // 9
  virtual void Clear() = 0;                                                                  // 10
  virtual int32_t DeflateContents(bool includeObject) = 0;                                   // 11
  virtual void GetMemoryUsage(int32_t *blocks, int32_t *bytes) const = 0;                    // 12
  // Returns the map's own value block, or null on a miss.
  virtual void *Lookup(void const *keyDatum) const = 0;                                      // 13
  virtual void GetFirstAndLastKeys(void **first, void **last) const = 0;                     // 14
  FUNDO_NODISCARD virtual MgErr NewIterator(void **iterator) const = 0;                                      // 15
  virtual void DeleteIterator(void **iterator) const = 0;                                    // 16
  virtual void ResetIterator(void *iterator) const = 0;                                      // 17
  virtual void AdvanceIterator(void *iterator) const = 0;                                    // 18
  virtual bool IteratorAtEnd(void *iterator) const = 0;                                      // 19
  virtual void *IteratorKey(void *iterator) const = 0;                                       // 20
  virtual void *IteratorValue(void *iterator) const = 0;                                     // 21
  virtual void IteratorKeyAndValue(void *iterator, void **key, void **value) const = 0;      // 22
  virtual void CopyEntryTo(void *iterator, void *destination) const = 0;                     // 23
  // Returns atEnd once the iterator is exhausted; otherwise returns destination after copying the
  // entry into it.
  virtual void *NextEntry(void *iterator, void *atEnd, void *destination) const = 0;         // 24
  virtual uint32_t FlatDataSize(VXDataWriter *writer) const = 0;                             // 25
  virtual void WriteEntries(VXDataWriter *writer) const = 0;                                 // 26
  // Fails with kDuplicateMapKey on a repeated key.
  FUNDO_NODISCARD virtual MgErr ReadEntries(VXDataReader *reader, int32_t count) = 0;                        // 27
  virtual int32_t VerifyData(VXContext const *context) const = 0;                            // 28
  virtual TriStateCompareFunctor *GetKeyCompareFunctor() const = 0;                          // 29

  VXContext const *GetContext() const { return context_; }

  // The value type does not affect the choice.
  static StdMapSpecialization FindSpecialization(TDR const &keyType, TDR const &valueType);
  static GMap *Factory(StdMapSpecialization spec, TDR const &keyType, TDR const &valueType, VXContext const *context,
                       GDataDispatchGenProcs *keyProcs, GDataDispatchGenProcs *valueProcs);

 protected:
  // Read by Compare and passed on to clones.
  VXContext const *context_;
};

VANTRIX_API_END
