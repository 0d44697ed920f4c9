// vantrix/collection/tests/CollectionSlots.h - what the set, map and dispatch
// table tests share: one collection datum written and read through its
// descriptor, and the strings they hold.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace vantrix_collection_test {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

inline LStrHandle MakeLStr(std::string const &text) {
  auto h = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(text.size()) + 4u));
  (*h)->cnt = static_cast<int32_t>(text.size());
  std::memcpy((*h)->str, text.data(), text.size());
  return h;
}

// The stream form of one datum holding *held* (null: none).
template <class Collection>
Bytes WriteSlot(TD const &td, Collection *held) {
  HandleOutputBuf buf;
  int32_t err = 0;
  {
    VXDataWriter w(&buf, vantrix_test::kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    td.GetImpRaw()->WriteData(&w, &held, 1, &err);
  }
  EXPECT_EQ(err, 0);
  return vantrix_test::TakeBytes(buf);
}

// One datum read into *slot*; the descriptor's error, and in *consumed* the
// bytes it took.
template <class Collection>
int32_t ReadSlot(TD const &td, Bytes const &bytes, Collection **slot, uint32_t *consumed = nullptr) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, vantrix_test::kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  td.GetImpRaw()->ReadData(&r, slot, 1, &err);
  if (consumed) *consumed = in.GetOffset();
  return err;
}

template <class Collection>
struct Owned {
  Collection *held = nullptr;
  ~Owned() { delete held; }
};

}  // namespace vantrix_collection_test
