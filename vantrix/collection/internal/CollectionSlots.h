// What the set and map descriptors share: a datum is one pointer to the
// collection, and the per-datum steps that do not depend on which kind of
// collection it holds.
#pragma once

#include <cstdint>
#include <cstring>

#include "fundo/FundoTypes.h"
#include "vantrix/record/VXDataReader.h"
#include "vantrix/record/VXDataWriter.h"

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

}  // namespace vantrix_collection
