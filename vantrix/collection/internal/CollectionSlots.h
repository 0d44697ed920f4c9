// What the set and map descriptors share: a datum is one pointer to the
// collection, and the per-datum steps that do not depend on which kind of
// collection it holds.
#pragma once

#include <cstdint>
#include <cstring>

#include "fundo/FundoTypes.h"
#include "vantrix/collection/GData.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"

namespace vantrix_collection {

template <class Collection>
Collection *Held(void const *slot) {
  Collection *held;
  std::memcpy(&held, slot, sizeof held);
  return held;
}

template <class Collection>
void Store(void *slot, Collection *held) {
  std::memcpy(slot, &held, sizeof held);
}

template <class Collection>
void *SlotAt(void *data, int32_t i) {
  return static_cast<uint8_t *>(data) + sizeof(Collection *) * static_cast<size_t>(i);
}

inline uint32_t InputOffset(VXDataReader *reader) { return reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0; }
inline uint32_t OutputOffset(VXDataWriter *writer) {
  return writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
}

// A context that names one: null and the "none" marker (-1) do not.
inline VXContext const *Usable(VXContext const *context) {
  return context && reinterpret_cast<intptr_t>(context) != -1 ? context : nullptr;
}

// The source collection into the destination datum: a null source empties
// the destination, a null destination gets a clone.
template <class Collection>
FUNDO_NODISCARD MgErr CopyHeld(Collection *from, Collection *to, void *destination) {
  if (!from) {
    if (to) to->Clear();
    return mgNoErr;
  }
  if (!to) {
    to = from->Clone();
    if (!to) return mFullErr;
    Store<Collection>(destination, to);
    return mgNoErr;
  }
  return to->CopyFrom(*from);
}

// The bytes the collection gives back; with `release` it is deleted and
// the datum emptied.
template <class Collection>
FUNDO_NODISCARD MgErr Deflate(void *data, void *end, int32_t release) {
  if (!data || data >= end) return 0;
  Collection *held = Held<Collection>(data);
  if (!held) return 0;
  int32_t bytes = held->DeflateContents(release != 0);
  if (release) {
    delete held;
    Store<Collection>(data, nullptr);
  }
  return bytes;
}

// The count word and the collection's own flattened size.
template <class Collection>
uint32_t FlatSize(VXDataWriter *writer, void const *data) {
  Collection *held = data ? Held<Collection>(data) : nullptr;
  return 4u + (held ? held->FlatDataSize(writer) : 0u);
}

// Each datum as its element count and its elements (`writeElements`); a
// null collection as a count of 0. Stops at the writer's first error.
template <class Collection, class WriteElements>
int32_t Write(VXDataWriter *writer, void const *data, int32_t count, int32_t *error, WriteElements writeElements) {
  if (!writer) return 0;
  uint32_t before = OutputOffset(writer);
  if (error && *error != 0) return 0;
  for (int32_t i = 0; i < count && writer->GetError() == 0; ++i) {
    Collection *held = data ? Held<Collection>(SlotAt<Collection>(const_cast<void *>(data), i)) : nullptr;
    if (!held) {
      writer->WriteI32(0);
      continue;
    }
    writer->WriteU32(held->Size());
    writeElements(*held, writer);
  }
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

// The collection's own check; a fault is reported against the descriptor's
// type code. No collection is an empty one.
template <class Collection>
FUNDO_NODISCARD MgErr Verify(TDImp const &descriptor, void const *data, VXContext const *context) {
  Collection *held = data ? Held<Collection>(data) : nullptr;
  if (!held) return mgNoErr;
  int32_t found = held->VerifyData(context);
  if (found != 0) ReportVerifyError(found, descriptor.GetTypeCode(), data, 0);
  return found;
}

template <class Collection>
void Reset(void *data) {
  if (Collection *held = data ? Held<Collection>(data) : nullptr) held->Clear();
}

// Each datum as its element count and its elements. `kind` tells the
// collection apart: Refuses(slot) for a descriptor that cannot hold the
// elements (mgArgErr), Skip(reader, n, error) for elements read without a
// datum to hold them, Make(reader) for a new collection (null: mFullErr),
// ReadInto(held, reader, n) for the elements themselves.
template <class Collection, class Kind>
int32_t Read(VXDataReader *reader, void *data, int32_t count, int32_t *error, Kind const &kind) {
  if (!reader) return 0;
  int32_t local = 0;
  if (!error) error = &local;
  uint32_t before = InputOffset(reader);
  if (*error != 0) return 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = reader->ReadI32();
    *error = reader->GetError();
    if (*error != 0) break;
    // A negative count is no collection.
    if (n < 0) {
      *error = mgStreamMalformedErr;
      break;
    }
    void *slot = data ? SlotAt<Collection>(data, i) : nullptr;
    Collection *held = slot ? Held<Collection>(slot) : nullptr;
    if (n == 0) {
      if (held) held->Clear();
      continue;
    }
    if (kind.Refuses(slot)) {
      *error = mgArgErr;
      break;
    }
    if (!slot) {
      kind.Skip(reader, n, error);
      if (*error != 0) break;
      continue;
    }
    if (held) {
      held->Clear();
    } else {
      held = kind.Make(reader);
      if (!held) {
        *error = mFullErr;
        break;
      }
      Store<Collection>(slot, held);
    }
    *error = kind.ReadInto(*held, reader, n);
    if (*error != 0) break;
  }
  return static_cast<int32_t>(InputOffset(reader) - before);
}

// One datum into another. Variants resolve their types in their context: a
// copy between two contexts goes through the stream form into a descriptor
// bound to the destination's. `own` is the context a collection without a
// usable one of its own falls back to.
template <class Collection>
FUNDO_NODISCARD MgErr Copy(TDImp const &descriptor, void const *source, void *destination, VXContext const *context,
                           VXContext const *own) {
  if (!source || !destination) return mgNoErr;
  Collection *from = Held<Collection>(source);
  Collection *to = Held<Collection>(destination);
  VXContext const *sourceContext = from && Usable(from->GetContext()) ? from->GetContext() : own;
  VXContext const *destinationContext =
      context ? context : (to && Usable(to->GetContext()) ? to->GetContext() : own);
  TDR self(TDImpPtr(const_cast<TDImp *>(&descriptor)), 1);
  if (sourceContext && destinationContext && sourceContext != destinationContext && self.ContainsVariantAsData()) {
    TDW rebound = self.CheckOut();
    rebound.SetContextRecursive(destinationContext);
    return FlattenAndUnflattenData(self, source, rebound.CheckIn(), destination);
  }
  return CopyHeld<Collection>(from, to, destination);
}

// Two collections' element types compared as the collection compares them:
// always as elements, a same-but-for-names answer unless the caller asks
// for names.
inline int32_t CompareElementTypes(TDImp const *mine, TDImp const *theirs, int32_t flags) {
  if (!mine || !theirs) return CmpTDResult::kTypesDiffer;
  int32_t adjusted = (flags & ~0x80000) | 0x800 | ((flags & 0x400) ? 0 : 0x400);
  int32_t result = mine->CmpTDCommon(theirs, adjusted);
  if (result & 0x7FC0) return result;
  if (result & 0x80019) return CmpTDResult::kTypesDiffer;
  if (!(flags & 0x400) && (result & 0x20)) result = (result & ~0x20) | 0x01;
  return result;
}

}  // namespace vantrix_collection
