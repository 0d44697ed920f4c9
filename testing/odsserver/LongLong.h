// testing/odsserver/LongLong.h - 64-bit integers as the wire carries them
// (two 32-bit halves, high first).
#pragma once

#include <cstdint>

#include "plugins/Zelt5/idl/ods.hh"

namespace odsserver {

inline int64_t Ll(const org::asam::ods::T_LONGLONG &v) {
  return int64_t((uint64_t(uint32_t(v.high)) << 32) | uint32_t(v.low));
}

inline org::asam::ods::T_LONGLONG ToLl(int64_t value) {
  org::asam::ods::T_LONGLONG out;
  out.high = CORBA::Long(int32_t(uint32_t(uint64_t(value) >> 32)));
  out.low = CORBA::Long(int32_t(uint32_t(uint64_t(value))));
  return out;
}

}  // namespace odsserver
