// The variant's flex-data interface.
#include <complex>
#include <cstring>
#include <vector>

#include "fundo/paths/FlatPath.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/flex/FlexData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/variant/TDVariant.h"
#include "vantrix/variant/VxVariant.h"

namespace {

// True when the type is the variant-in-variant kind and a data block exists; the getters and
// setters then pass the call on to the variant held in that block.
bool HoldsNested(VxVariant const &v) { return !v.GetType().IsNull() && v.GetType().IsVxVariant() && v.GetData(); }

// The data block of a variant-in-variant is a slot holding a VxVariant pointer, and that pointer
// may itself be null.
VxVariant **NestedSlot(VxVariant const &v) { return static_cast<VxVariant **>(v.GetData()); }

// A numeric value of type code `code` out of the variant.
int32_t GetNumber(VxVariant const &v, TDTypeCode code, TDR const &type, void *out) {
  // A numeric variant converts its own datum into the requested code; out must be large enough for
  // that code, since ConvertNumData writes into it directly.
  if (!v.GetType().IsNull() && v.GetType().IsNumeric() && v.GetData()) {
    // Only a fixed-point side is refused, and the value then stays as it was (kept: this answers 0).
    static_cast<void>(ConvertNumData(v.GetType().GetTypeCode(), v.GetData(), code, out));
    return 0;
  }
  // Otherwise the held variant converts its value to the given descriptor, and whatever it
  // answers, a mismatch included, is passed back unchanged.
  if (HoldsNested(v)) return ConvertVxVariantToGData(*NestedSlot(v), out, type, 0);
  return kFlexTypeMismatch;
}

// A numeric value into the variant, which keeps its type.
int32_t SetNumber(VxVariant &v, TDTypeCode code, TDR const &type, void *value) {
  // The variant keeps its own numeric type: the value is converted into it, so SetF64 on an I32
  // variant still stores an I32.
  if (!v.GetType().IsNull() && v.GetType().IsNumeric() && v.GetData()) {
    // Only a fixed-point side is refused, and the value then stays as it was (kept: this answers 0).
    static_cast<void>(ConvertNumData(code, value, v.GetType().GetTypeCode(), v.GetData()));
    return 0;
  }
  // The held variant is rewritten from the value and its descriptor through
  // ConvertGDataToVxVariantEx.
  if (HoldsNested(v)) return ConvertGDataToVxVariantEx(value, type, NestedSlot(v), 0, 0, nullptr);
  return kFlexTypeMismatch;
}

}  // namespace

// Only the low byte of the code counts; several codes share one answer, and any code not listed
// answers 0. For example 0x119 masks to 0x19 and answers 0x302, the same as 0x09.
FLEXTYPE FlexTypeOfTypeCode(int32_t code) {
  switch (code & 0xFF) {
    case 0x01: return 0x100;
    case 0x02: return 0x200;
    case 0x03: return 0x300;
    case 0x04: return 0x400;
    case 0x05: return 0x101;
    case 0x06: return 0x201;
    case 0x07: return 0x301;
    case 0x08: return 0x401;
    case 0x09: case 0x19: return 0x302;
    case 0x0A: case 0x1A: return 0x402;
    case 0x0B: case 0x1B: return 0x500;
    case 0x0C: case 0x1C: return 0x403;
    case 0x0D: case 0x1D: return 0x501;
    case 0x0E: case 0x1E: return 0x600;
    case 0x20: case 0x21: return 0x102;
    case 0x30: case 0x3F: return 0x900;
    case 0x32: return 0x905;
    case 0x40: case 0x4F: return 0x800;
    case 0x50: return 0x801;
    case 0x53: return 0x902;
    case 0x5F: return 0x802;
    default: return 0;
  }
}

// No other interface is offered: the output pointer is left untouched and kFail is answered.
int32_t VxVariant::QueryInterface(VXIID const &, void **) { return VXResult::kFail; }

// The answer is 0 on every call whatever the count, so callers cannot read the count from it.
uint32_t VxVariant::AddRef() {
  ++references_;
  return 0;
}

// The call that brings the count to zero deletes the object, so the pointer must not be used after
// a Release that may drop the last reference.
uint32_t VxVariant::Release() {
  if (--references_ == 0) delete this;
  return 0;
}

// Any nonzero value is stored as 1, so SetBool(7) writes the byte 1.
int32_t VxVariant::SetBool(int32_t value) {
  uint8_t byte = value ? 1 : 0;
  if (!type_.IsNull() && type_.IsBool() && data_) {
    *static_cast<uint8_t *>(data_) = byte;
    return 0;
  }
  if (HoldsNested(*this)) return ConvertGDataToVxVariantEx(&byte, GetBoolTD(), NestedSlot(*this), 0, 0, nullptr);
  return kFlexTypeMismatch;
}

int32_t VxVariant::GetBool(unsigned char *value) const {
  if (!type_.IsNull() && type_.IsBool() && data_) {
    if (value) *value = *static_cast<uint8_t *>(data_);
    return 0;
  }
  if (HoldsNested(*this)) return ConvertVxVariantToGData(*NestedSlot(*this), value, GetBoolTD(), 0);
  return kFlexTypeMismatch;
}

// The byte starts at 0, so after a mismatch *value ends 0 rather than keeping the caller's old
// contents.
int32_t VxVariant::GetBool(int32_t *value) {
  unsigned char byte = 0;
  int32_t result = static_cast<VxVariant const *>(this)->GetBool(&byte);
  if (value) *value = byte ? 1 : 0;
  return result;
}

// These accessors differ only in the type code and descriptor they hand to SetNumber and
// GetNumber.
int32_t VxVariant::SetI32(int32_t value) { return SetNumber(*this, TDCode::kInt32, GetiL(), &value); }
int32_t VxVariant::GetI32(int32_t *value) { return GetNumber(*this, TDCode::kInt32, GetiL(), value); }
int32_t VxVariant::SetUI32(uint32_t value) { return SetNumber(*this, TDCode::kUInt32, GetuL(), &value); }
int32_t VxVariant::GetUI32(uint32_t *value) { return GetNumber(*this, TDCode::kUInt32, GetuL(), value); }
int32_t VxVariant::SetI64(int64_t value) { return SetNumber(*this, TDCode::kInt64, GetiQ(), &value); }
int32_t VxVariant::GetI64(int64_t *value) { return GetNumber(*this, TDCode::kInt64, GetiQ(), value); }
int32_t VxVariant::SetUI64(uint64_t value) { return SetNumber(*this, TDCode::kUInt64, GetuQ(), &value); }
int32_t VxVariant::GetUI64(uint64_t *value) { return GetNumber(*this, TDCode::kUInt64, GetuQ(), value); }
int32_t VxVariant::SetF64(double value) { return SetNumber(*this, TDCode::kFloat64, GetfD(), &value); }
int32_t VxVariant::GetF64(double *value) { return GetNumber(*this, TDCode::kFloat64, GetfD(), value); }

int32_t VxVariant::SetC32(float re, float im) {
  std::complex<float> value(re, im);
  return SetNumber(*this, TDCode::kComplex64, GetcS(), &value);
}
// The complex starts at 0+0i, so a mismatch leaves both outputs 0; either output pointer may be
// null.
int32_t VxVariant::GetC32(float *re, float *im) {
  std::complex<float> value(0, 0);
  int32_t result = GetNumber(*this, TDCode::kComplex64, GetcS(), &value);
  if (re) *re = value.real();
  if (im) *im = value.imag();
  return result;
}
int32_t VxVariant::SetC64(double re, double im) {
  std::complex<double> value(re, im);
  return SetNumber(*this, TDCode::kComplex128, GetcD(), &value);
}
int32_t VxVariant::GetC64(double *re, double *im) {
  std::complex<double> value(0, 0);
  int32_t result = GetNumber(*this, TDCode::kComplex128, GetcD(), &value);
  if (re) *re = value.real();
  if (im) *im = value.imag();
  return result;
}

// The data block holds an LStrHandle, read with memcpy; a null handle yields an empty text and a
// negative count is treated as 0. Any string type is accepted here, while SetQORStr needs
// IsStringOnly.
int32_t VxVariant::GetQORStr(IQORStr *text) {
  if (type_.IsNull() || !type_.IsString() || !data_ || !text) return kFlexTypeMismatch;
  LStrHandle h;
  std::memcpy(&h, data_, sizeof h);
  if (!h) return text->SetSize(0, true);
  int32_t n = (*h)->cnt > 0 ? (*h)->cnt : 0;
  int32_t result = text->SetSize(n, true);
  if (result == 0 && n > 0) std::memcpy(text->GetWritePtr(), (*h)->str, static_cast<size_t>(n));
  return result;
}

// The handle is stored back into the block at the end, since resizing or creating it may change
// it.
int32_t VxVariant::SetQORStr(IQORStr const *text) {
  if (type_.IsNull() || !type_.IsStringOnly() || !data_) return kFlexTypeMismatch;
  LStrHandle h;
  std::memcpy(&h, data_, sizeof h);
  int32_t n = text ? text->GetSize() : 0;
  // A null or empty text disposes the handle and leaves null in the block; if disposal fails, the
  // old handle stays stored.
  if (n <= 0) {
    if (!h) return 0;
    MgErr err = DSDisposeHandle(reinterpret_cast<UHandle>(h));
    if (err != mgNoErr) return err;
    h = nullptr;
    std::memcpy(data_, &h, sizeof h);
    return 0;
  }
  auto handle = reinterpret_cast<UHandle>(h);
  if (!handle) {
    // The handle holds a 4-byte count before the characters: 5 characters need 9 bytes.
    handle = DSNewHClr(static_cast<uint32_t>(n) + 4u);
    if (!handle) return mFullErr;
  } else if ((*h)->cnt != n) {
    if (MgErr err = DSSetHSzOrNewHClr(&handle, static_cast<uint32_t>(n) + 4u)) return err;
  }
  h = reinterpret_cast<LStrHandle>(handle);
  (*h)->cnt = n;
  if (text->GetReadPtr()) std::memcpy((*h)->str, text->GetReadPtr(), static_cast<size_t>(n));
  std::memcpy(data_, &h, sizeof h);
  return 0;
}

namespace {
// The wide-string and blob accessors move no data: they answer 0 for a string-typed variant and a
// mismatch otherwise, and their argument stays untouched.
int32_t StringOnlyAnswer(VxVariant const &v) {
  return !v.GetType().IsNull() && v.GetType().IsString() ? 0 : kFlexTypeMismatch;
}
}  // namespace

int32_t VxVariant::SetQORWStr(IQORWStr const *) { return StringOnlyAnswer(*this); }
int32_t VxVariant::GetQORWStr(IQORWStr *) { return StringOnlyAnswer(*this); }
int32_t VxVariant::SetQORBlob(IQORBlob const *) { return StringOnlyAnswer(*this); }
int32_t VxVariant::GetQORBlob(IQORBlob *) { return StringOnlyAnswer(*this); }

int32_t VxVariant::SetFlexData(IFlexData const *source) {
  if (source == this) return 0;
  // Two variants would hand the call back and forth without end.
  if (!source || dynamic_cast<VxVariant const *>(source)) return 1;
  return source->GetFlexData(this);
}

int32_t VxVariant::GetFlexData(IFlexData *destination) const {
  if (destination == this) return 0;
  if (!destination || dynamic_cast<VxVariant *>(destination)) return 1;
  return destination->SetFlexData(this);
}

// The whole value in the flex-data format; the codes become HRESULTs
// through the host's translation. The block's attributes are taken only
// while the exchange flag is set; with it clear the value alone arrives and
// the variant keeps its attributes (a variant it holds does not).
int32_t VxVariant::SetFlexDataStr(IQORBlob const *blob) {
  if (!blob) return FlexMgErrToHResult(mgArgErr);
  unsigned char const *bytes = blob->GetReadPtr();
  int32_t size = blob->GetSize();
  if (!bytes || size <= 0) return FlexMgErrToHResult(mgArgErr);
  VxVariant *read = nullptr;
  // Attributes are read from the block into read only while the exchange flag is set.
  MgErr err = UnflattenFlexDataToVariant(bytes, static_cast<size_t>(size), &read, exchange_ != 0);
  // A variant that holds a variant hands the value to the one it holds (made
  // when missing, taking this one's exchange flag); its own attributes stay.
  VxVariant *target = this;
  if (err == mgNoErr && !type_.IsNull() && type_.IsVxVariant() && data_) {
    VxVariant **slot = NestedSlot(*this);
    if (!*slot) {
      *slot = VxVariant::Create();
      if (!*slot) err = mFullErr;
      else (*slot)->exchange_ = exchange_;
    }
    target = *slot;
  }
  if (err == mgNoErr && !exchange_) {
    // A held variant starts over; this one keeps its attributes.
    // Trusted: the attributes go whatever it answers, and an insane variant is reported inside.
    if (target != this) static_cast<void>(target->DeleteAllAttributes(1));
    // The descriptor is built from read's type implementation, or void when read has none; a null
    // read empties the target instead.
    err = read ? target->SetContents(read->data_, read->type_.IsNull() ? GetVoidTD() : TDR(read->type_.GetImp(), 1),
                                     1, 1, 0, 0, 0, nullptr)
               : target->SetToEmpty(1);
  } else if (err == mgNoErr) {
    // With the flag set, the whole read variant, attributes included, is assigned to the target;
    // an exception from the assignment becomes mFullErr.
    if (read) {
      try {
        *target = *read;
      } catch (...) {
        err = mFullErr;
      }
    } else {
      // With no read variant, the target is emptied and then loses its attributes; the steps stop
      // at the first failure.
      err = target->SetToEmpty(1);
      if (err == mgNoErr) err = target->DeleteAllAttributes(1);
    }
  }
  // read is destroyed on every path, after the target has been filled from it.
  VxVariantDestroy(read);
  return FlexMgErrToHResult(err);
}

int32_t VxVariant::GetFlexDataStr(IQORBlob *blob) const {
  if (!blob) return FlexMgErrToHResult(mgArgErr);
  std::vector<uint8_t> out;
  MgErr err = FlattenVariantToFlexData(&out, this);
  if (err != mgNoErr) return FlexMgErrToHResult(err);
  // The blob takes an int32 size, so more than 0x7FFFFFFF bytes answers mFullErr before the blob
  // is touched.
  if (out.size() > 0x7FFFFFFFu) return FlexMgErrToHResult(mFullErr);
  int32_t hr = blob->SetSize(static_cast<int32_t>(out.size()), true);
  // The blob's HRESULT is mapped to an MgErr and back, so every answer goes through the same
  // translation.
  if (hr != VXResult::kOk) return FlexMgErrToHResult(FlexHResultToMgErr(hr));
  unsigned char *to = blob->GetWritePtr();
  if (!to) return FlexMgErrToHResult(mgGenericErr);
  std::memcpy(to, out.data(), out.size());
  return FlexMgErrToHResult(mgNoErr);
}

// These flex operations answer 1 and leave their arguments untouched.
int32_t VxVariant::SetType(IFlexData *) { return 1; }
int32_t VxVariant::SetTopType(FLEXTYPE) { return 1; }
int32_t VxVariant::GetFlexDataItr(IFlexDataItr **) { return 1; }
int32_t VxVariant::HasAttribute(IQORStr const *) const { return 1; }
int32_t VxVariant::Read(ISequentialStream *) { return 1; }
int32_t VxVariant::Write(ISequentialStream *) const { return 1; }

// A variant with no type answers 0; otherwise its type code goes through FlexTypeOfTypeCode.
FLEXTYPE VxVariant::GetTopType() const { return type_.IsNull() ? 0 : FlexTypeOfTypeCode(type_.GetTypeCode()); }

int32_t VxVariant::SetScalarArray(FLEXTYPE, int32_t, int32_t const *, int32_t, void const *, int32_t, int32_t) {
  (void)GetNumDims();
  return 1;
}
int32_t VxVariant::GetScalarArray(FLEXTYPE, int32_t, void *, int32_t, int32_t) { return 1; }
int32_t VxVariant::SetArrayShape(IFlexData *, int32_t, int32_t *) {
  (void)GetNumDims();
  return 1;
}

// Counts the dimensions held by the array descriptor; any type that is not an array base answers
// 0.
int32_t VxVariant::GetNumDims() const {
  if (type_.IsNull() || !type_.IsArrayBase()) return 0;
  return static_cast<int32_t>(static_cast<TDArrayBaseImp const *>(type_.GetImpRaw())->GetDims().size());
}

// The handle begins with one int32 size per dimension, and NArrayElts turns those sizes into the
// element count; a non-array type, a missing block or a null handle answers 0.
int32_t VxVariant::GetTotalEltCount() const {
  if (type_.IsNull() || !type_.IsArrayOnly() || !data_) return 0;
  UHandle h;
  std::memcpy(&h, data_, sizeof h);
  if (!h) return 0;
  int32_t overflow = 0;
  return static_cast<int32_t>(NArrayElts(GetNumDims(), reinterpret_cast<int32_t const *>(*h), &overflow));
}

int32_t VxVariant::GetDimSize(int32_t dim) const {
  // A non-array type or an index outside 0 to GetNumDims()-1 answers -1, and a null handle answers
  // 0. With sizes {3, 4}, dim 1 reads 4.
  if (type_.IsNull() || !type_.IsArrayOnly() || dim < 0 || dim >= GetNumDims()) return -1;
  UHandle h = nullptr;
  if (data_) std::memcpy(&h, data_, sizeof h);
  if (!h) return 0;
  return reinterpret_cast<int32_t const *>(*h)[dim];
}

// The flex attribute calls never reach the variant's own attributes: setters answer kFail, deletes
// answer 0, and getters clear their output before answering kFail.
int32_t VxVariant::SetCluster(int32_t, IFlexData *) { return 1; }
int32_t VxVariant::SetAttribute(IQORStr const *, IFlexData *) { return VXResult::kFail; }
int32_t VxVariant::DeleteAttribute(IQORStr const *) { return 0; }
int32_t VxVariant::DeleteAttributes() { return 0; }
int32_t VxVariant::GetAttribute(IQORStr const *, IFlexData **value) {
  if (value) *value = nullptr;
  return VXResult::kFail;
}
int32_t VxVariant::GetAttribute(FLEXATTR, IFlexData **value) {
  if (value) *value = nullptr;
  return VXResult::kFail;
}
int32_t VxVariant::GetAttributeItr(IFlexDataItr **iterator) {
  if (iterator) *iterator = nullptr;
  return VXResult::kFail;
}

// A path variant copies its stored path pointer into *out and converts it there with FPathToPath,
// and a null out answers mgArgErr; a held variant converts its value to a path instead.
int32_t VxVariant::GetPath(PathRef **out) const {
  if (!type_.IsNull() && type_.IsPath() && data_) {
    if (!out) return mgArgErr;
    std::memcpy(out, data_, sizeof *out);
    return FPathToPath(out);
  }
  if (HoldsNested(*this)) return ConvertVxVariantToGData(*NestedSlot(*this), out, GetPathTD(), 0);
  return kFlexTypeMismatch;
}
