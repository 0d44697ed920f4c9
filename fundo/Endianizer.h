// fundo/Endianizer.h - byte order and extended-float form of flattened data.
//
// Flattened data keeps one byte order and one 16-byte form of the extended
// float whatever the machine. BigEndianizer() is the one the flattening
// readers and writers use.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/Millisecs.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

// The processor's 10-byte extended float (x87): 64-bit significand with an
// explicit integer bit, then the sign-and-exponent word.
using floatExt = long double;

// Standard (stored) form: 16 bytes, big-endian: sign-and-exponent word, 64
// fraction bits without the integer bit, six zero bytes.
void StdToX(void const *stored, floatExt *destination);
void XToStd(floatExt const *source, void *stored);

class Endianizer {
 public:
  virtual ~Endianizer() = default;
  virtual uint16_t Get16(void const *stored) const = 0;
  virtual uint32_t Get32(void const *stored) const = 0;
  virtual void ToNative16(void const *source, void *destination) const = 0;
  virtual void ToNative32(void const *source, void *destination) const = 0;
  virtual void ToNative64(void const *source, void *destination) const = 0;
  virtual void ToNativeExt(void const *stored, floatExt *destination) const = 0;
  virtual void ToNative128(void const *source, void *destination) const = 0;
  virtual void ToStored16(void const *source, void *destination) const = 0;
  virtual void ToStored32(void const *source, void *destination) const = 0;
  virtual void ToStored64(void const *source, void *destination) const = 0;
  virtual void ToStoredExt(floatExt const *source, void *destination) const = 0;
  virtual void ToStored128(void const *source, void *destination) const = 0;
  virtual int32_t StoredExtSize() const = 0;
  virtual bool IsSwapping() const = 0;
};

// Stored big-endian; extended floats in the standard form.
class _SwappingEndianizer : public Endianizer {
 public:
  uint16_t Get16(void const *stored) const override;
  uint32_t Get32(void const *stored) const override;
  void ToNative16(void const *source, void *destination) const override;
  void ToNative32(void const *source, void *destination) const override;
  void ToNative64(void const *source, void *destination) const override;
  void ToNativeExt(void const *stored, floatExt *destination) const override;
  void ToNative128(void const *source, void *destination) const override;
  void ToStored16(void const *source, void *destination) const override;
  void ToStored32(void const *source, void *destination) const override;
  void ToStored64(void const *source, void *destination) const override;
  void ToStoredExt(floatExt const *source, void *destination) const override;
  void ToStored128(void const *source, void *destination) const override;
  int32_t StoredExtSize() const override { return 16; }
  bool IsSwapping() const override { return true; }
};

// Stored little-endian; extended floats in the standard form, all 16 bytes reversed.
class _NonSwappingEndianizer : public Endianizer {
 public:
  uint16_t Get16(void const *stored) const override;
  uint32_t Get32(void const *stored) const override;
  void ToNative16(void const *source, void *destination) const override;
  void ToNative32(void const *source, void *destination) const override;
  void ToNative64(void const *source, void *destination) const override;
  void ToNativeExt(void const *stored, floatExt *destination) const override;
  void ToNative128(void const *source, void *destination) const override;
  void ToStored16(void const *source, void *destination) const override;
  void ToStored32(void const *source, void *destination) const override;
  void ToStored64(void const *source, void *destination) const override;
  void ToStoredExt(floatExt const *source, void *destination) const override;
  void ToStored128(void const *source, void *destination) const override;
  int32_t StoredExtSize() const override { return 16; }
  bool IsSwapping() const override { return false; }
};

// Little-endian with the machine's own 10-byte extended floats.
class _NativeEndianizer : public _NonSwappingEndianizer {
 public:
  void ToNativeExt(void const *stored, floatExt *destination) const override;
  void ToStoredExt(floatExt const *source, void *destination) const override;
  int32_t StoredExtSize() const override { return 10; }
};

Endianizer const *BigEndianizer();
Endianizer const *LittleEndianizer();
Endianizer const *NativeEndianizer();

// Written by the "FloatingPointConstants" service at start.
struct FloatingPointConstantValues {
  float floatPlusInfinity;
  float floatMinusInfinity;
  double doublePlusInfinity;
  double doubleMinusInfinity;
  uint64_t nanPattern;  // all ones
};
extern FloatingPointConstantValues gFloatingPointConstants;

FUNDO_API_END
