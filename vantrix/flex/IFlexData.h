// vantrix/flex/IFlexData.h - the component-style interface through which code
// outside the descriptor model exchanges values with a variant: typed
// scalar access, string buffers, array shape queries, attributes and
// transactions. Requests the value's type cannot serve answer
// kFlexTypeMismatch. The host calls in by slot position: keep the order.
#pragma once

#include <cstdint>

#include "vantrix/flex/QORLStr.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class IFlexDataItr;
class ISequentialStream;
class PathRef;

using FLEXTYPE = int32_t;
using FLEXATTR = int32_t;

// Returned as a plain positive number, outside the negative failure range of the HRESULTs the flex
// interface answers, so compare a result with this value directly: a test for a negative result
// does not catch it.
constexpr int32_t kFlexTypeMismatch = 8383;
// The cast keeps the bit pattern, so the constant is negative as an int32_t and equals what a
// method returns for this code.
constexpr int32_t kFlexNotImplemented = static_cast<int32_t>(0x80004001u);

// The top-level flex type of a descriptor type code (0 for none).
FLEXTYPE FlexTypeOfTypeCode(int32_t typeCode);

// Each method's trailing number is its slot position, and the base class's slots come first, so
// numbering starts at 3. Adding, removing or reordering any declaration shifts every later slot,
// and the host's calls then land on the wrong method.
class IFlexData : public IUnknown {
 public:
  virtual int32_t BeginTransaction(int32_t) = 0;                                        // 3
  virtual int32_t EndTransaction() = 0;                                                 // 4
  // Each scalar type has a Set and a Get in adjacent slots, Set first; the Get forms write through
  // the pointer the caller passes and answer a status code.
  virtual int32_t SetBool(int32_t value) = 0;                                           // 5
  virtual int32_t GetBool(int32_t *value) = 0;                                          // 6
  virtual int32_t SetI32(int32_t value) = 0;                                            // 7
  virtual int32_t GetI32(int32_t *value) = 0;                                           // 8
  virtual int32_t SetUI32(uint32_t value) = 0;                                          // 9
  virtual int32_t GetUI32(uint32_t *value) = 0;                                         // 10
  virtual int32_t SetI64(int64_t value) = 0;                                            // 11
  virtual int32_t GetI64(int64_t *value) = 0;                                           // 12
  virtual int32_t SetUI64(uint64_t value) = 0;                                          // 13
  virtual int32_t GetUI64(uint64_t *value) = 0;                                         // 14
  virtual int32_t SetF64(double value) = 0;                                             // 15
  virtual int32_t GetF64(double *value) = 0;                                            // 16
  virtual int32_t SetC32(float re, float im) = 0;                                       // 17
  virtual int32_t GetC32(float *re, float *im) = 0;                                     // 18
  virtual int32_t SetC64(double re, double im) = 0;                                     // 19
  virtual int32_t GetC64(double *re, double *im) = 0;                                   // 20
  // The string and blob Set forms take const objects and only read them; the Get forms take a
  // non-const object of the caller's to fill.
  virtual int32_t SetQORStr(IQORStr const *text) = 0;                                   // 21
  virtual int32_t GetQORStr(IQORStr *text) = 0;                                         // 22
  virtual int32_t SetQORWStr(IQORWStr const *text) = 0;                                 // 23
  virtual int32_t GetQORWStr(IQORWStr *text) = 0;                                       // 24
  virtual int32_t SetQORBlob(IQORBlob const *blob) = 0;                                 // 25
  virtual int32_t GetQORBlob(IQORBlob *blob) = 0;                                       // 26
  virtual int32_t SetFlexData(IFlexData const *source) = 0;                             // 27
  // Being const, GetFlexData and GetFlexDataStr change only the destination passed in, not this
  // object.
  virtual int32_t GetFlexData(IFlexData *destination) const = 0;                        // 28
  virtual int32_t SetFlexDataStr(IQORBlob const *blob) = 0;                             // 29
  virtual int32_t GetFlexDataStr(IQORBlob *blob) const = 0;                             // 30
  virtual int32_t SetType(IFlexData *type) = 0;                                         // 31
  virtual int32_t SetTopType(FLEXTYPE type) = 0;                                        // 32
  virtual int32_t GetFlexDataItr(IFlexDataItr **iterator) = 0;                          // 33
  // Unlike its neighbours it returns the flex type itself rather than a status code, so it has no
  // separate way to report failure.
  virtual FLEXTYPE GetTopType() const = 0;                                              // 34
  virtual int32_t HasAttribute(IQORStr const *name) const = 0;                          // 35
  // One slot, 36, though it spans two lines; dims is a const pointer, only read by the call.
  virtual int32_t SetScalarArray(FLEXTYPE type, int32_t numDims, int32_t const *dims, int32_t a, void const *data,
                                 int32_t b, int32_t c) = 0;                              // 36
  virtual int32_t GetScalarArray(FLEXTYPE type, int32_t a, void *data, int32_t b, int32_t c) = 0;  // 37
  virtual int32_t SetArrayShape(IFlexData *shape, int32_t a, int32_t *b) = 0;           // 38
  virtual int32_t GetNumDims() const = 0;                                               // 39
  virtual int32_t GetTotalEltCount() const = 0;                                         // 40
  virtual int32_t GetDimSize(int32_t dim) const = 0;                                    // 41
  virtual int32_t SetCluster(int32_t index, IFlexData *element) = 0;                    // 42
  // Read and Write are not adjacent: SetAttribute sits between them at 44.
  virtual int32_t Read(ISequentialStream *stream) = 0;                                  // 43
  virtual int32_t SetAttribute(IQORStr const *name, IFlexData *value) = 0;              // 44
  virtual int32_t Write(ISequentialStream *stream) const = 0;                           // 45
  virtual int32_t DeleteAttribute(IQORStr const *name) = 0;                             // 46
  virtual int32_t DeleteAttributes() = 0;                                               // 47
  virtual int32_t GetAttribute(IQORStr const *name, IFlexData **value) = 0;             // 48
  // The two GetAttribute overloads share a name but hold separate slots, 48 by name and 49 by
  // FLEXATTR; the argument type decides which slot a call reaches.
  virtual int32_t GetAttribute(FLEXATTR which, IFlexData **value) = 0;                  // 49
  virtual int32_t GetAttributeItr(IFlexDataItr **iterator) = 0;                         // 50
  virtual int32_t GetPath(PathRef **out) const = 0;                                     // 51
  // A second GetBool, const and writing an unsigned char, distinct from slot 6, which writes an
  // int32_t; the pointer's type decides which one a call reaches.
  virtual int32_t GetBool(unsigned char *value) const = 0;                              // 52
  // The reserved slots keep 53 to 56 occupied so the destructor stays at 57; removing one moves
  // it.
  virtual int32_t Reserved53(void *a, void *b) = 0;                                     // 53
  virtual int32_t Reserved54(void *a, void *b) = 0;                                     // 54
  virtual int32_t Reserved55(void *a, void *b) = 0;                                     // 55
  virtual int32_t Reserved56(void *a, void *b) = 0;                                     // 56
  // Declared last so its slot follows every method the host calls by position; being virtual,
  // deleting through an IFlexData pointer runs the derived destructor.
  virtual ~IFlexData() = default;                                                       // 57
};

VANTRIX_API_END
