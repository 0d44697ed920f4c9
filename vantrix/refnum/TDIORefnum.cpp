// I/O and user-defined refnums: refnum-tag data through the host's
// reference manager, the user-defined form, comparison through the OMIds,
// and the seven kinds with their handles and factories.
#include "vantrix/refnum/TDIORefnum.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/descriptor/TargetPlatform.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumHandleCopies.h"
#include "vantrix/refnum/internal/RefnumKinds.h"
#include "vantrix/refnum/internal/RefnumRecords.h"

namespace {

// The fixed message id for each kind's type line in PrintMember.
constexpr uint32_t kIdPrint = 0x56580001u;
// Defaults that Or substitutes for a null name in the kind constructors. kDAQType is Brevik's
// fixed type name.
unsigned char const kGlimr[] = "GLIMR";
unsigned char const kInstr[] = "Instr";
unsigned char const kIVI[] = "IVI";
unsigned char const kEmpty[] = "";
unsigned char const kGenericThing[] = "Generic Thing";
unsigned char const kGenericTagThing[] = "Generic Tag Thing";
unsigned char const kTask[] = "Task";
unsigned char const kDAQType[] = "QORDAQ";
// IsFPGAInterfaceType compares the type name against this exactly.
char const kFPGAInterface[] = "FPGA Interface Dynamic";

// Reports at the serious level with this file's name and the caller's __LINE__.
void IORefnumReport(char const *text, int line) {
  DebugReportAt(__FILE__, line, "", kDebugSerious, vantrix_internal::MessageId(text), text);
}

// False without a reference manager, so datum width and data size fall back to 4 bytes and the
// base size.
bool UserDefinedFormOn() {
  IReferenceManagerForVantrix *refs = GetReferenceManagerForVantrix();
  return refs && refs->UserDefinedFormOn();
}

// Streams in the half-open range from kUserDefinedPadFrom up to kUserDefinedPadTo carry a pad byte
// after each user-defined tag string.
bool PadByte(uint32_t v) { return v >= RefnumVersion::kUserDefinedPadFrom && v < RefnumVersion::kUserDefinedPadTo; }

// Null for a null or non-refnum descriptor, which the comparisons treat as a missing OMId (0x100).
TDOMIdImp const *IORefnumOMIdOf(TDImp const *imp) {
  return imp && imp->IsRefnum() ? static_cast<TDRefnumImp const *>(imp)->GetOMIdRaw() : nullptr;
}

// The qualified call runs TDRCRefnumImp's PrintDebugStr directly. Each kind's override calls
// PrintMember, so a virtual call here would recurse without end.
void PrintMember(TDRCRefnumImp const &imp, unsigned char const *prefix, char const *text) {
  // Cut to fit, then one tab for the nested lines.
  std::string extended = vantrix_internal::BoundedPrefix(prefix) + "\t";
  vantrix_internal::DebugLine(extended + text, kIdPrint);
  imp.TDRCRefnumImp::PrintDebugStr(vantrix_internal::AsPrefix(extended));
}

DataShapes TagShape(int32_t inMemory) { return inMemory ? kDataShapeNone : static_cast<DataShapes>(2); }

unsigned char const *Or(unsigned char const *name, unsigned char const *otherwise) { return name ? name : otherwise; }

// Reads and drops count tag strings: what writing put there per refnum.
void SkipStrings(VXDataReader *reader, int32_t count) {
  // Stops at the first reader error, and each string read is freed.
  for (int32_t i = 0; i < count && reader->GetError() == 0; ++i) {
    LStrHandle text = reader->ReadLStr();
    if (text) DSDisposeHandle(reinterpret_cast<UHandle>(text));
  }
}

}  // namespace

// ---- the I/O base ----------------------------------------------------------------------------------

TDIORefnumImp::TDIORefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp,
                             VXContext const *context)
    : TDRCRefnumImp(omid, name, typedefImp) {
  // A null context leaves whatever the base constructor set.
  if (context) SetContext(context);
}

// Returns the bytes added to the buffer. A missing writer or buffer, or a count of 0 or less,
// writes nothing and leaves error untouched. Older streams and non-tag refnums use the base
// format.
int32_t TDIORefnumImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer || !writer->GetBuffer() || count <= 0) return 0;
  if (writer->GetVersion() < RefnumVersion::kRefnumData || !IsRefnumTag())
    return TDRCRefnumImp::WriteData(writer, data, count, error);
  OutputBuf *out = writer->GetBuffer();
  uint32_t before = out->GetBytesWritten();
  IReferenceManagerForVantrix *refs = GetReferenceManagerForVantrix();
  if (!refs) {
    IORefnumReport("No reference manager to write a refnum tag", __LINE__);
    if (error) *error = mgGenericErr;
    return 0;
  }
  auto const *datum = static_cast<uint8_t const *>(data);
  // Each datum is 4 bytes wide: with count 3, data is read at offsets 0, 4 and 8. A null data
  // pointer passes null for every datum.
  for (int32_t i = 0; i < count; ++i) refs->WriteTag(datum ? datum + 4 * i : nullptr, writer);
  // error holds the writer's state after all data, not a per-datum code.
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(out->GetBytesWritten() - before);
}

// Returns the bytes consumed, measured by the buffer offset.
int32_t TDIORefnumImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader || !reader->GetBuffer() || count <= 0) return 0;
  if (reader->GetVersion() < RefnumVersion::kRefnumData || !IsRefnumTag())
    return TDRCRefnumImp::ReadData(reader, data, count, error);
  InputBuf *in = reader->GetBuffer();
  uint32_t before = in->GetOffset();
  if (!data) {
    // With nowhere to store data, the strings are read and dropped, which needs no reference
    // manager.
    SkipStrings(reader, count);
    return static_cast<int32_t>(in->GetOffset() - before);
  }
  IReferenceManagerForVantrix *refs = GetReferenceManagerForVantrix();
  if (!refs) {
    IORefnumReport("No reference manager to read a refnum tag", __LINE__);
    if (error) *error = mgGenericErr;
    return 0;
  }
  TDR self(TDImpPtr(const_cast<TDIORefnumImp *>(this)), 1);
  auto *datum = static_cast<uint8_t *>(data);
  for (int32_t i = 0; i < count; ++i) {
    LStrHandle text = reader->ReadLStr();
    // The string is freed whatever the result. error is overwritten per datum, so it ends at 0
    // after full success. The first failure stops the loop, and the count returned covers only
    // what was read.
    int32_t err = refs->TagFromText(text ? *text : nullptr, datum + 4 * i, self);
    if (text) DSDisposeHandle(reinterpret_cast<UHandle>(text));
    if (error) *error = err;
    if (err) break;
  }
  return static_cast<int32_t>(in->GetOffset() - before);
}

// Either side missing an OMId gives 0x100. The same OMId object, or flag 0x40000000, gives 0.
// Otherwise the booleans come from bits 0x42000 and 0x4000. For example, flags 0x44000 pass 1 and
// 1, and then bit 2 is cleared.
int32_t TDIORefnumImp::CmpRefnumTD(TDImp const *other, int32_t flags) const {
  TDOMIdImp const *a = GetOMIdRaw(), *b = IORefnumOMIdOf(other);
  if (!a || !b) return 0x100;
  if (a == b || (flags & 0x40000000)) return 0;
  int32_t r = a->OMIdCmpClasses(b, (flags & 0x42000) ? 1 : 0, (flags & 0x4000) ? 1 : 0);
  if (flags & 0x40000) r &= ~2;
  return r;
}

// ---- the user-defined base -------------------------------------------------------------------------

TDUDRefnumImp::TDUDRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp,
                             VXContext const *context)
    : TDRCRefnumImp(omid, name, typedefImp) {
  if (context) SetContext(context);
}

// The reference manager is asked on each call, so the width follows its current setting: 8 bytes
// with the user-defined form, else 4.
uint32_t TDUDRefnumImp::DatumWidth() const { return UserDefinedFormOn() ? 8 : 4; }

int32_t TDUDRefnumImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  return UserDefinedFormOn() ? 8 : TDRCRefnumImp::DataSizeCore(target);
}

// Copies one datum of DatumWidth bytes. A null source or destination copies nothing, and the
// result is mgNoErr either way.
MgErr TDUDRefnumImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  if (source && destination) std::memcpy(destination, source, DatumWidth());
  return mgNoErr;
}

// Tag-flatten refnums need the object manager as well as the reference manager. Unlike
// TDIORefnumImp, there is no version test.
int32_t TDUDRefnumImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer || !writer->GetBuffer() || count <= 0) return 0;
  if (!IsRefnumTag()) return TDRCRefnumImp::WriteData(writer, data, count, error);
  OutputBuf *out = writer->GetBuffer();
  uint32_t before = out->GetBytesWritten();
  IReferenceManagerForVantrix *refs = GetReferenceManagerForVantrix();
  IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
  bool flatten = IsUserDefinedTagFlattenRef() != 0;
  if (!refs || (flatten && !objects)) {
    IORefnumReport("No host manager to write a user-defined refnum tag", __LINE__);
    if (error) *error = mgGenericErr;
    return 0;
  }
  // The stride through data follows the form: datum 2 sits at offset 16 with the form on, or 8
  // with it off.
  bool form = refs->UserDefinedFormOn() != 0;
  uint32_t step = form ? 8 : 4;
  TDR self(TDImpPtr(const_cast<TDUDRefnumImp *>(this)), 1);
  auto const *datum = static_cast<uint8_t const *>(data);
  for (int32_t i = 0; i < count; ++i) {
    void const *d = datum ? datum + step * static_cast<uint32_t>(i) : nullptr;
    // The object manager may write a whole datum itself. When it declines, or for a non-flatten
    // refnum, the text form follows, then the pad when the version needs it, then the flatten
    // data.
    if (!(flatten && objects->WriteTag(self, d, writer->GetDsp(), writer, writer->GetMode()))) {
      if (form)
        refs->WriteTagUserDefined(d, writer);
      else
        refs->WriteTag(d, writer);
      if (PadByte(writer->GetVersion())) writer->WriteI8(0);
      if (flatten) objects->TagFlattenData(self, d, 1, writer->GetDsp(), writer, writer->GetMode(), 0);
    }
  }
  if (error) *error = writer->GetError();
  return static_cast<int32_t>(out->GetBytesWritten() - before);
}

// Reads the text form WriteData writes: a string, an optional pad, then flatten data. Datums the
// object manager wrote itself are not handled here.
int32_t TDUDRefnumImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader || !reader->GetBuffer() || count <= 0) return 0;
  bool flatten = IsUserDefinedTagFlattenRef() != 0;
  // Tag-flatten refnums come through here even when they are not refnum tags.
  if (!IsRefnumTag() && !flatten) return TDRCRefnumImp::ReadData(reader, data, count, error);
  InputBuf *in = reader->GetBuffer();
  uint32_t before = in->GetOffset();
  IReferenceManagerForVantrix *refs = GetReferenceManagerForVantrix();
  IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
  bool pad = PadByte(reader->GetVersion());
  // Plain skipping works only when each datum is a lone string, with no pad and no flatten data.
  if (!data && !flatten && !pad) {
    SkipStrings(reader, count);
    return static_cast<int32_t>(in->GetOffset() - before);
  }
  // Tag-flatten data can only be passed over by the host that wrote it.
  if ((data && !refs) || (flatten && !objects)) {
    IORefnumReport("No host manager to read a user-defined refnum tag", __LINE__);
    if (error) *error = mgGenericErr;
    // When only skipping, the reader is also put in error, so its caller stops reading the stream.
    if (!data) reader->SetError(mgGenericErr);
    return 0;
  }
  // form can be false only when data is null and there is no reference manager. The 8-byte scratch
  // covers either stride.
  bool form = refs && refs->UserDefinedFormOn();
  uint32_t step = form ? 8 : 4;
  TDR self(TDImpPtr(const_cast<TDUDRefnumImp *>(this)), 1);
  TDR flattenSelf(self.GetImp(), 1);
  auto *datum = static_cast<uint8_t *>(data);
  // With no data, each datum's string is read and dropped, and its flatten data is read into
  // scratch. With count 3, the same 8 bytes are reused three times.
  uint8_t scratch[8] = {};
  for (int32_t i = 0; i < count && reader->GetError() == 0; ++i) {
    void *d = datum ? datum + step * static_cast<uint32_t>(i) : scratch;
    LStrHandle text = reader->ReadLStr();
    if (pad) reader->ReadI8();
    int32_t err = 0;
    // Strings are converted only when there is real storage.
    if (datum) err = form ? refs->TagFromTextUserDefined(text ? *text : nullptr, d, self)
                          : refs->TagFromText(text ? *text : nullptr, d, self);
    if (text) DSDisposeHandle(reinterpret_cast<UHandle>(text));
    if (err) {
      if (error) *error = err;
      break;
    }
    // Flatten data is read only after the datum's string converted without error.
    if (flatten) objects->ReadTagFlattenData(flattenSelf, d, reader);
  }
  return static_cast<int32_t>(in->GetOffset() - before);
}

// With flag 0x200, or with both 0x40 and 0x1 set, all names are compared. Otherwise the booleans
// come from 0x52000 and 0x80004000. For example, flags 0x41 take OMIdCmpClassesAllNames. A nonzero
// result returns at once.
int32_t TDUDRefnumImp::CmpRefnumTD(TDImp const *other, int32_t flags) const {
  TDOMIdImp const *a = GetOMIdRaw(), *b = IORefnumOMIdOf(other);
  if (!a || !b) return 0x100;
  int32_t r = 0;
  if (a != b && !(flags & 0x40000000)) {
    if ((flags & 0x200) || (flags & 0x41) == 0x41)
      r = a->OMIdCmpClassesAllNames(b);
    else
      r = a->OMIdCmpClasses(b, (flags & 0x52000) ? 1 : 0, (flags & static_cast<int32_t>(0x80004000u)) ? 1 : 0);
    if (flags & 0x40000) r &= ~2;
    if (r) return r;
  }
  // Reached for the same OMId object and under flag 0x40000000 too, and r is 0 here. A class the
  // object manager calls distinct gives 0x4000.
  IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
  // Without the host nothing says the class is distinct.
  if (objects && objects->IsUserDefinedClassDistinct(MakeTDROMIdFromTDOMIdImp(a))) return 0x4000;
  return r;
}

// ---- the kinds --------------------------------------------------------------------------------------------

namespace {
// Names are not length-tested here, so an overlong name leaves the OMId unnamed rather than null.
TDOMIdImpPtr IOOMId(uint16_t kind, unsigned char const *className) {
  return TDOMIdImpPtr(new (std::nothrow) TDIOOMIdImp(kind, className));
}
TDOMIdImpPtr UDOMId(uint16_t kind, unsigned char const *typeName, unsigned char const *className) {
  return TDOMIdImpPtr(new (std::nothrow) TDUserDefinedOMIdImp(kind, typeName, className));
}
}  // namespace

// Kinds 11 and 14 get TDIOOMIdImp objects whose default class names are used when none is given.
TDGlimrRefnumImp::TDGlimrRefnumImp(unsigned char const *className, TDNameImpPtr const &name,
                                   TDTypedefImpPtr const &typedefImp)
    : TDIORefnumImp(IOOMId(11, Or(className, kGlimr)), name, typedefImp, nullptr) {}
TDVisaRefnumImp::TDVisaRefnumImp(unsigned char const *className, TDNameImpPtr const &name,
                                 TDTypedefImpPtr const &typedefImp)
    : TDIORefnumImp(IOOMId(14, Or(className, kInstr)), name, typedefImp, nullptr) {}
// IVI uses its own OMId type, built from a class name alone.
TDIVIRefnumImp::TDIVIRefnumImp(unsigned char const *className, TDNameImpPtr const &name,
                               TDTypedefImpPtr const &typedefImp)
    : TDIORefnumImp(TDOMIdImpPtr(new (std::nothrow) TDIVIOMIdImp(Or(className, kIVI))), name, typedefImp, nullptr) {}
// A null type name becomes the empty type name.
TDUserDefinedRefnumImp::TDUserDefinedRefnumImp(unsigned char const *typeName, unsigned char const *className,
                                               TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp,
                                               VXContext const *)
    : TDUDRefnumImp(UDOMId(20, Or(typeName, kEmpty), Or(className, kGenericThing)), name, typedefImp, nullptr) {}
TDUserDefinedTagRefnumImp::TDUserDefinedTagRefnumImp(unsigned char const *typeName, unsigned char const *className,
                                                     TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDUDRefnumImp(UDOMId(21, Or(typeName, kEmpty), Or(className, kGenericTagThing)), name, typedefImp, nullptr) {}
TDUserDefinedTagFlattenRefnumImp::TDUserDefinedTagFlattenRefnumImp(unsigned char const *typeName,
                                                                   unsigned char const *className,
                                                                   TDNameImpPtr const &name,
                                                                   TDTypedefImpPtr const &typedefImp)
    : TDUDRefnumImp(UDOMId(29, Or(typeName, kEmpty), Or(className, kGenericTagThing)), name, typedefImp, nullptr) {}
// Brevik uses kind 21 with the fixed type name kDAQType. Only the class name can be given,
// defaulting to "Task".
TDBrevikRefnumImp::TDBrevikRefnumImp(unsigned char const *className, TDNameImpPtr const &name,
                                     TDTypedefImpPtr const &typedefImp)
    : TDUDRefnumImp(UDOMId(21, kDAQType, Or(className, kTask)), name, typedefImp, nullptr) {}

// For each kind, NewEmptyImp default-constructs the imp (null if allocation fails), and
// PrintDebugStr prints its type line through PrintMember.
#define VANTRIX_DEFINE_MEMBER(N, Text)                                                                  \
  TDImpPtr TD##N##RefnumImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TD##N##RefnumImp); } \
  void TD##N##RefnumImp::PrintDebugStr(unsigned char const *prefix) const { PrintMember(*this, prefix, Text); }

VANTRIX_DEFINE_MEMBER(Glimr, "type = GLIMR refnum")
VANTRIX_DEFINE_MEMBER(Visa, "type = Visa refnum")
VANTRIX_DEFINE_MEMBER(IVI, "type = IVI refnum")
VANTRIX_DEFINE_MEMBER(UserDefined, "type = user defined refnum")
VANTRIX_DEFINE_MEMBER(UserDefinedTag, "type = user defined tag refnum")
VANTRIX_DEFINE_MEMBER(UserDefinedTagFlatten, "type = user defined tag flatten refnum")
VANTRIX_DEFINE_MEMBER(Brevik, "type = Brevik refnum")
#undef VANTRIX_DEFINE_MEMBER

DataShapes TDVisaRefnumImp::DataShapeCore(int32_t inMemory) const { return TagShape(inMemory); }
// These kinds share TagShape.
DataShapes TDIVIRefnumImp::DataShapeCore(int32_t inMemory) const { return TagShape(inMemory); }
DataShapes TDUserDefinedTagRefnumImp::DataShapeCore(int32_t inMemory) const { return TagShape(inMemory); }
DataShapes TDUserDefinedTagFlattenRefnumImp::DataShapeCore(int32_t inMemory) const { return TagShape(inMemory); }
DataShapes TDBrevikRefnumImp::DataShapeCore(int32_t inMemory) const { return TagShape(inMemory); }

// When the other refnum is IVI and bit 0x40 is set, compatibility in either direction, as the
// object manager judges it, swaps 0x40 for 0x10. For example, 0x41 becomes 0x11.
int32_t TDIVIRefnumImp::CmpRefnumTD(TDImp const *other, int32_t flags) const {
  int32_t r = TDIORefnumImp::CmpRefnumTD(other, flags);
  if (other && other->IsIVIRef() && (r & 0x40)) {
    IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
    TDR a(TDImpPtr(const_cast<TDIVIRefnumImp *>(this)), 1), b(TDImpPtr(const_cast<TDImp *>(other)), 1);
    if (objects && (objects->IsIVICompatible(a, b) || objects->IsIVICompatible(b, a))) r = (r & ~0x40) | 0x10;
  }
  return r;
}

// Answers 1 only for a user-defined OMId whose type name equals kFPGAInterface byte for byte, with
// case counting.
int32_t TDUserDefinedRefnumImp::IsFPGAInterfaceType() const {
  TDOMIdImp const *omid = GetOMIdRaw();
  if (!omid || !omid->IsUserDefinedOMId()) return 0;
  unsigned char const *type = static_cast<TDUserDefinedOMIdImp const *>(omid)->GetOMIdTypeName();
  return type && std::strcmp(reinterpret_cast<char const *>(type), kFPGAInterface) == 0 ? 1 : 0;
}

// Handles only source type codes 0x80, 0x04 and 0x08, and returns false for others. It reads 4
// bytes from the source (0 when null), and the object manager converts them. It returns true even
// when error is set, so the conversion counts as handled.
bool TDUserDefinedRefnumImp::CopyDataConvertDestOverride(TDImp const *sourceTD, void const *source,
                                                         void *destination, int32_t, int32_t *error) const {
  if (!sourceTD) return false;
  auto code = static_cast<uint16_t>(sourceTD->GetTypeCode());
  if (code != 0x80 && code != 0x04 && code != 0x08) return false;
  int32_t word = 0;
  if (source) std::memcpy(&word, source, 4);
  IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
  int32_t err = mgGenericErr;
  if (objects) {
    err = objects->RefnumFromInteger(0, &word, destination, TDR(TDImpPtr(const_cast<TDUserDefinedRefnumImp *>(this)), 1),
                                     0, 0);
  } else {
    IORefnumReport("No object manager to convert into a user-defined refnum", __LINE__);
  }
  if (error) *error = err;
  return true;
}

// ---- handles ------------------------------------------------------------------------------------------------

namespace {
// Takes ownership of made and returns its checked-in form, or null when allocation failed.
TDImpPtr IORefnumShared(TDImp *made) {
  TDImpPtr imp(made);
  return imp ? imp->CheckIn() : TDImpPtr();
}
}  // namespace

// The TDRUserDefinedOMId constructor keeps the raw OMId only if it is user-defined; otherwise the
// handle is null.
TDRUserDefinedOMId TDRUDRefnum::GetUserDefinedOMId() const {
  TDOMIdImp const *omid = IORefnumOMIdOf(GetImpRaw());
  return TDRUserDefinedOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(omid)));
}
TDWUserDefinedOMId TDWUDRefnum::GetUserDefinedOMId() const {
  TDOMIdImp const *omid = IORefnumOMIdOf(GetImpRaw());
  return TDWUserDefinedOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(omid)));
}

// Read handles default-construct from a checked-in imp, write handles from a fresh writable one.
#define VANTRIX_DEFINE_HANDLES(N)                                                                              \
  VANTRIX_DEFINE_REFNUM_HANDLE_COPIES(N##Refnum)                                                               \
  TDR##N##Refnum::TDR##N##Refnum() : TDR##N##Refnum(IORefnumShared(new (std::nothrow) TD##N##RefnumImp), 1) {}  \
  TDW##N##Refnum::TDW##N##Refnum() : TDW##N##Refnum(TDImpPtr(new (std::nothrow) TD##N##RefnumImp), 1) {}

VANTRIX_DEFINE_HANDLES(Glimr)
VANTRIX_DEFINE_HANDLES(Visa)
VANTRIX_DEFINE_HANDLES(IVI)
VANTRIX_DEFINE_HANDLES(UserDefined)
VANTRIX_DEFINE_HANDLES(UserDefinedTag)
VANTRIX_DEFINE_HANDLES(UserDefinedTagFlatten)
VANTRIX_DEFINE_HANDLES(Brevik)
#undef VANTRIX_DEFINE_HANDLES

TDRVisaRefnum::TDRVisaRefnum(unsigned char const *c) : TDRVisaRefnum(IORefnumShared(new (std::nothrow) TDVisaRefnumImp(c)), 1) {}
// The name-taking constructors follow the same split: read handles checked in, write handles
// writable.
TDWVisaRefnum::TDWVisaRefnum(unsigned char const *c)
    : TDWVisaRefnum(TDImpPtr(new (std::nothrow) TDVisaRefnumImp(c)), 1) {}
TDRIVIRefnum::TDRIVIRefnum(unsigned char const *c) : TDRIVIRefnum(IORefnumShared(new (std::nothrow) TDIVIRefnumImp(c)), 1) {}
TDWIVIRefnum::TDWIVIRefnum(unsigned char const *c) : TDWIVIRefnum(TDImpPtr(new (std::nothrow) TDIVIRefnumImp(c)), 1) {}
TDRBrevikRefnum::TDRBrevikRefnum(unsigned char const *c)
    : TDRBrevikRefnum(IORefnumShared(new (std::nothrow) TDBrevikRefnumImp(c)), 1) {}
TDWBrevikRefnum::TDWBrevikRefnum(unsigned char const *c)
    : TDWBrevikRefnum(TDImpPtr(new (std::nothrow) TDBrevikRefnumImp(c)), 1) {}
TDRUserDefinedTagRefnum::TDRUserDefinedTagRefnum(unsigned char const *t, unsigned char const *c)
    : TDRUserDefinedTagRefnum(IORefnumShared(new (std::nothrow) TDUserDefinedTagRefnumImp(t, c)), 1) {}
TDWUserDefinedTagRefnum::TDWUserDefinedTagRefnum(unsigned char const *t, unsigned char const *c)
    : TDWUserDefinedTagRefnum(TDImpPtr(new (std::nothrow) TDUserDefinedTagRefnumImp(t, c)), 1) {}

// A refnum without an OMId gives TDRIVIOMId(nullptr).
TDRIVIOMId TDRIVIRefnum::GetOMId() const {
  TDOMIdImp const *omid = IORefnumOMIdOf(GetImpRaw());
  return omid ? TDRIVIOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(omid))) : TDRIVIOMId(nullptr);
}
TDWIVIOMId TDWIVIRefnum::GetOMId() const {
  TDOMIdImp const *omid = IORefnumOMIdOf(GetImpRaw());
  return omid ? TDWIVIOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(omid))) : TDWIVIOMId(nullptr);
}

// ---- factories ----------------------------------------------------------------------------------------------

void vantrix_internal::RegisterIOAndUserDefinedRefnumFactories() {
  // Maps each refnum kind to the imp its factory builds: 11 Glimr, 14 Visa, 15 IVI, 20
  // user-defined, 21 user-defined tag, 29 tag flatten.
  RegisterOMIdHoldingRefnumFactory<TDGlimrRefnumImp>(11);
  RegisterOMIdHoldingRefnumFactory<TDVisaRefnumImp>(14);
  RegisterOMIdHoldingRefnumFactory<TDIVIRefnumImp>(15);
  RegisterOMIdHoldingRefnumFactory<TDUserDefinedRefnumImp>(20);
  RegisterOMIdHoldingRefnumFactory<TDUserDefinedTagRefnumImp>(21);
  RegisterOMIdHoldingRefnumFactory<TDUserDefinedTagFlattenRefnumImp>(29);
}
