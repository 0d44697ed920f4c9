// fundo/Endianizer.cpp - byte-order conversion and the extended-float forms.
#include "fundo/Endianizer.h"

#include <cstring>
#include <new>

#include "fundo/MGPlacement.h"

namespace {

static_assert(sizeof(floatExt) >= 10, "floatExt must hold the 10-byte extended form");

uint16_t LoadBE16(unsigned char const *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint64_t LoadBE64(unsigned char const *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

void StoreBE16(unsigned char *p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

void StoreBE64(unsigned char *p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

// Copies n bytes in reverse order; source and destination may be the same.
void Reverse(void const *source, void *destination, size_t n) {
  unsigned char tmp[16];
  std::memcpy(tmp, source, n);
  auto *d = static_cast<unsigned char *>(destination);
  for (size_t i = 0; i < n; ++i) d[i] = tmp[n - 1 - i];
}

void Copy(void const *source, void *destination, size_t n) { std::memmove(destination, source, n); }

}  // namespace

// The integer bit is explicit in the native form and implied in the standard
// form. It is set exactly when the exponent (bits 0-14) is not zero; the sign
// bit has no say, or -0.0 and negative denormals would come back as different
// numbers.
void StdToX(void const *stored, floatExt *destination) {
  auto const *p = static_cast<unsigned char const *>(stored);
  uint16_t signExponent = LoadBE16(p);
  uint64_t fraction = LoadBE64(p + 2);
  uint64_t significand = (signExponent & 0x7FFF) != 0 ? (fraction >> 1) | (uint64_t{1} << 63) : fraction;
  unsigned char bytes[sizeof(floatExt)] = {};
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signExponent, 2);
  std::memcpy(destination, bytes, sizeof bytes);
}

void XToStd(floatExt const *source, void *stored) {
  unsigned char bytes[sizeof(floatExt)];
  std::memcpy(bytes, source, sizeof bytes);
  uint64_t significand;
  uint16_t signExponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signExponent, bytes + 8, 2);
  if ((signExponent & 0x7FFF) != 0) significand <<= 1;
  auto *p = static_cast<unsigned char *>(stored);
  StoreBE16(p, signExponent);
  StoreBE64(p + 2, significand);
  std::memset(p + 10, 0, 6);
}

// Swapping (big-endian stored form).
uint16_t _SwappingEndianizer::Get16(void const *stored) const {
  uint16_t v;
  Reverse(stored, &v, 2);
  return v;
}
uint32_t _SwappingEndianizer::Get32(void const *stored) const {
  uint32_t v;
  Reverse(stored, &v, 4);
  return v;
}
void _SwappingEndianizer::ToNative16(void const *s, void *d) const { Reverse(s, d, 2); }
void _SwappingEndianizer::ToNative32(void const *s, void *d) const { Reverse(s, d, 4); }
void _SwappingEndianizer::ToNative64(void const *s, void *d) const { Reverse(s, d, 8); }
void _SwappingEndianizer::ToNativeExt(void const *s, floatExt *d) const { StdToX(s, d); }
void _SwappingEndianizer::ToNative128(void const *s, void *d) const { Reverse(s, d, 16); }
void _SwappingEndianizer::ToStored16(void const *s, void *d) const { Reverse(s, d, 2); }
void _SwappingEndianizer::ToStored32(void const *s, void *d) const { Reverse(s, d, 4); }
void _SwappingEndianizer::ToStored64(void const *s, void *d) const { Reverse(s, d, 8); }
void _SwappingEndianizer::ToStoredExt(floatExt const *s, void *d) const { XToStd(s, d); }
void _SwappingEndianizer::ToStored128(void const *s, void *d) const { Reverse(s, d, 16); }

// Non-swapping (little-endian stored form).
uint16_t _NonSwappingEndianizer::Get16(void const *stored) const {
  uint16_t v;
  std::memcpy(&v, stored, 2);
  return v;
}
uint32_t _NonSwappingEndianizer::Get32(void const *stored) const {
  uint32_t v;
  std::memcpy(&v, stored, 4);
  return v;
}
void _NonSwappingEndianizer::ToNative16(void const *s, void *d) const { Copy(s, d, 2); }
void _NonSwappingEndianizer::ToNative32(void const *s, void *d) const { Copy(s, d, 4); }
void _NonSwappingEndianizer::ToNative64(void const *s, void *d) const { Copy(s, d, 8); }
void _NonSwappingEndianizer::ToNativeExt(void const *s, floatExt *d) const {
  unsigned char standard[16];
  Reverse(s, standard, 16);
  StdToX(standard, d);
}
void _NonSwappingEndianizer::ToNative128(void const *s, void *d) const { Copy(s, d, 16); }
void _NonSwappingEndianizer::ToStored16(void const *s, void *d) const { Copy(s, d, 2); }
void _NonSwappingEndianizer::ToStored32(void const *s, void *d) const { Copy(s, d, 4); }
void _NonSwappingEndianizer::ToStored64(void const *s, void *d) const { Copy(s, d, 8); }
void _NonSwappingEndianizer::ToStoredExt(floatExt const *s, void *d) const {
  unsigned char standard[16];
  XToStd(s, standard);
  Reverse(standard, d, 16);
}
void _NonSwappingEndianizer::ToStored128(void const *s, void *d) const { Copy(s, d, 16); }

// Native: the machine's 10 bytes.
void _NativeEndianizer::ToNativeExt(void const *s, floatExt *d) const {
  unsigned char bytes[sizeof(floatExt)] = {};
  std::memcpy(bytes, s, 10);
  std::memcpy(d, bytes, sizeof bytes);
}
void _NativeEndianizer::ToStoredExt(floatExt const *s, void *d) const { std::memmove(d, s, 10); }

namespace {

// Each singleton lives in static storage and is destroyed by the memory
// manager's stop, which also clears the pointer; the getter then makes it again.
// The slots are constant-initialised (constinit, zeroed storage): a static
// initialiser elsewhere may call a getter before this file's initialisers run,
// and a pointer reset at dynamic initialisation would make the object twice.
template <class T>
struct EndianizerSlot {
  alignas(T) unsigned char storage[sizeof(T)] = {};
  T *object = nullptr;

  T const *Get() {
    if (!object) MGPlacementMake<T>(storage, &object);
    return object;
  }
};

constinit EndianizerSlot<_SwappingEndianizer> gBig;
constinit EndianizerSlot<_NonSwappingEndianizer> gLittle;
constinit EndianizerSlot<_NativeEndianizer> gNative;

// Made before the program entry, as callers expect them to exist.
struct MakeEndianizersEarly {
  MakeEndianizersEarly() {
    BigEndianizer();
    LittleEndianizer();
    NativeEndianizer();
  }
} gMakeEndianizersEarly;

}  // namespace

Endianizer const *BigEndianizer() { return gBig.Get(); }
Endianizer const *LittleEndianizer() { return gLittle.Get(); }
Endianizer const *NativeEndianizer() { return gNative.Get(); }

FloatingPointConstantValues gFloatingPointConstants = {};
