// Descriptor records: the record writer and its size rule, the descriptor
// streams' save and load tables, and the record reader. Each kind's own
// record parts live in its area.
#include <new>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/record/FlattenedTypeCache.h"
#include "vantrix/record/TDDataStream.h"

namespace {

constexpr uint32_t kIdWrongSize = 0x56520001u;
constexpr uint32_t kIdInvalidCode = 0x56520002u;
constexpr uint32_t kIdInvalidIndex = 0x56520003u;
constexpr uint32_t kIdInsane = 0x56520004u;

TDSanityCheckProc gSanityCheck = nullptr;

// T: the typedef's bytes that the remaining-size field leaves out. Up to
// kOldTypedefSize it is a formula over one name string: 8 + its padded
// Pascal string. Below kOneStringTypedefName the typedef writes its name as
// one string, the whole delimited name, so that string is the one counted
// (the typedef's own flat size there is exactly that formula); a count of
// the last element alone gives a field that no other reader can follow,
// and that differs between equal records. From kOneStringTypedefName to
// kOldTypedefSize the writers of those versions counted the file-name
// element: the field keeps what they wrote and their readers expect.
int32_t TypedefPartLength(TDTypedefImp const &t, TDDataWriter *writer) {
  uint32_t version = writer ? writer->GetVersion() : CurrentAppVersion();
  if (version > StreamVersion::kOldTypedefSize) return 4 + t.GetVIName().GetFlatSize(version);
  if (version < StreamVersion::kOneStringTypedefName) {
    int32_t own = 0;
    // Counting only adds to `own` and cannot fail.
    (void)t.GetFlatSizeForSaving(&own, writer, nullptr);
    return own;
  }
  if (t.GetVIName().NumElts() == 0) return 10;
  int32_t l = static_cast<int32_t>(t.GetVIName().GetFileName().size());
  return 8 + ((l + 2) & ~1);
}

uint16_t TypeWord(TDImp const &imp, uint32_t version, bool *savedForPrevious) {
  uint32_t flags = imp.GetFlags();
  uint16_t code = static_cast<uint16_t>(imp.GetTypeCode() & TDTypeWord::kCodeMask);
  *savedForPrevious = false;
  if (code == 0x5F && version <= StreamVersion::kFixedPointAsDouble) {
    code = 0x0A;
    *savedForPrevious = true;
  }
  uint16_t word = code;
  // A name attribute without text writes nothing, so it sets no name bit.
  if (imp.GetNameImp() && imp.GetNameImp()->GetNamePStr()) word |= TDTypeWord::kNamed;
  if ((flags & TDFlags::kEphemeral) && word != 0x00F0) word |= TDTypeWord::kEphemeral;
  if (flags & TDFlags::kNoSelect) word |= TDTypeWord::kNoSelect;
  if (imp.IsBool() && (flags & TDFlags::kKindSpecific)) word |= TDTypeWord::kEventDiscard;
  if ((flags & TDFlags::kGeneric) && version >= StreamVersion::kGenericBit) word |= TDTypeWord::kGeneric;
  if (flags & TDFlags::kColumnVector) word |= TDTypeWord::kFlag4000;
  return word;
}

uint32_t FlagsFromWord(uint16_t word, int32_t code) {
  uint32_t flags = 0;
  if (word & TDTypeWord::kEphemeral) flags |= TDFlags::kEphemeral;
  if (word & TDTypeWord::kNoSelect) flags |= TDFlags::kNoSelect;
  if ((word & TDTypeWord::kEventDiscard) && code == TDCode::kBoolean) flags |= TDFlags::kKindSpecific;
  if (word & TDTypeWord::kGeneric) flags |= TDFlags::kGeneric;
  if (word & TDTypeWord::kFlag4000) flags |= TDFlags::kColumnVector;
  return flags;
}

}  // namespace

// ---- writer -----------------------------------------------------------------------

TDDataWriter::TDDataWriter(PersistTDData *persist, OutputBuf *buffer, Endianizer const *endianizer,
                           VXDataWriterOptions options)
    : VXDataWriter(persist, buffer, endianizer, options) {}

TDDataWriter::TDDataWriter(OutputBuf *buffer, uint32_t version, Endianizer const *endianizer,
                           VXDataWriterOptions options)
    : VXDataWriter(buffer, version, endianizer, options) {}

TDDataWriter::~TDDataWriter() = default;

int32_t TDDataWriter::FindInSaveTable(TDImp const *imp) const {
  if (!imp || index_.empty()) return -1;
  auto range = index_.equal_range(static_cast<uint32_t>(imp->GetHashValue()));
  for (auto it = range.first; it != range.second; ++it) {
    TDImp const *saved = saved_[static_cast<size_t>(it->second)].get();
    if (saved == imp || imp->IsSameAs(*saved)) return it->second;
  }
  return -1;
}

MgErr TDDataWriter::AppendTDToSaveTable(TDImpPtr const &imp, uint32_t *index) {
  if (!imp) return mgArgErr;
  int32_t at = FindInSaveTable(imp.get());
  if (at < 0) {
    try {
      saved_.push_back(imp);
      at = static_cast<int32_t>(saved_.size() - 1);
      index_.emplace(static_cast<uint32_t>(imp->GetHashValue()), at);
    } catch (std::bad_alloc const &) {
      return mFullErr;
    }
  }
  if (index) *index = static_cast<uint32_t>(at);
  return mgNoErr;
}

uint32_t TDDataWriter::BytesWritten() { return GetBuffer() ? GetBuffer()->GetBytesWritten() : 0; }

// ---- the record writer ------------------------------------------------------------------

MgErr TDImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  int32_t at = writer ? writer->FindInSaveTable(this) : -1;
  if (index) *index = at;
  if (at >= 0) {
    if (size) *size = 0;
    return mgNoErr;
  }
  if (!size) return mgArgErr;
  *size += 4;
  if (GetNameImp() && GetNameImp()->GetNamePStr()) *size += (GetNameImp()->GetNamePStr()[0] + 2) & ~1;
  TDTypedefImp const *t = GetTypedefImp().get();
  if (t) {
    if (MgErr err = t->GetFlatSizeForSaving(size, writer, nullptr)) return err;
  }
  if (*size >= 0x8000) {
    *size += 2;
    // The remaining-size field is 32 bits only when its value needs them.
    if (t && *size - TypedefPartLength(*t, writer) >= 0x8000) *size += 2;
  }
  return mgNoErr;
}

MgErr TDImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  if (!writer) return mgArgErr;
  uint32_t start = writer->BytesWritten();
  int32_t at = writer->FindInSaveTable(this);
  if (at >= 0) {
    if (index) *index = at;
    return mgNoErr;
  }
  int32_t size = 0, i = -1;
  MgErr err = GetFlatSizeForSaving(&size, writer, &i);
  if (err) return err;
  if (index) *index = i;
  writer->WriteVariableSizeField(size);
  if (TDTypedefImp const *t = GetTypedefImp().get()) {
    writer->WriteU16(TDCode::kTypedefPart);
    if (MgErr e = t->FlattenForSaving(writer)) return e;
    writer->WriteVariableSizeField(size - TypedefPartLength(*t, writer));
  }
  bool savedForPrevious = false;
  uint16_t word = TypeWord(*this, writer->GetVersion(), &savedForPrevious);
  if (savedForPrevious && writer->GetPersistTDData()) writer->GetPersistTDData()->LogSaveForPrevWarning(1);
  writer->WriteU16(word);
  err = FlattenTDPartsForSaving(writer);
  if (err) return err;
  if (word & TDTypeWord::kNamed) err = GetNameImp()->FlattenForSaving(writer);
  if (writer->BytesWritten() - start != static_cast<uint32_t>(size) && word != 0x00F0 && writer->GetError() == 0 &&
      !writer->IsOnlyDeterminingSize()) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdWrongSize, "We calculated the wrong size.");
    // A reader takes the announced size as the record's end, so it would
    // read into the next record or stop short of this one's end: the stream
    // cannot be loaded, and the caller must not keep it.
    if (err == mgNoErr) err = mgGenericErr;
  }
  return err;
}

FUNDO_NODISCARD MgErr FlattenTDForSaving(TD const &td, TDDataWriter *writer, uint32_t *index) {
  if (td.IsNull()) return mgGenericErr;
  int32_t i = -1;
  MgErr err = td.GetImp()->FlattenTDForSaving(writer, &i);
  if (err) return err;
  if (i < 0) return writer->AppendTDToSaveTable(td.GetImp(), index);
  if (index) *index = static_cast<uint32_t>(i);
  return mgNoErr;
}

FUNDO_NODISCARD MgErr GetFlatSizeForSaving(TD const &td, int32_t *size, TDDataWriter *writer) {
  if (td.IsNull()) return mgGenericErr;
  if (!size) return mgArgErr;
  *size = 0;
  int32_t i = -1;
  MgErr err = td.GetImp()->GetFlatSizeForSaving(size, writer, &i);
  if (err == mgNoErr && i < 0 && writer) err = writer->AppendTDToSaveTable(td.GetImp(), nullptr);
  return err;
}

// ---- reader --------------------------------------------------------------------------

TDDataReader::TDDataReader(PersistTDData *persist, InputBuf *buffer, Endianizer const *endianizer,
                           ReaderOptions options)
    : VXDataReader(persist, buffer, endianizer, options) {}

TDDataReader::TDDataReader(InputBuf *buffer, uint32_t version, Endianizer const *endianizer, ReaderOptions options)
    : VXDataReader(buffer, version, nullptr, endianizer, options) {}

TDDataReader::~TDDataReader() = default;

TDR const &TDDataReader::AppendTDToLoadTable(TDImpPtr const &imp) { return loadTable_.AppendType(imp, nullptr); }

MgErr TDDataReader::ReserveTDLoadTable(uint32_t count) { return loadTable_.ReserveList(count); }

TDImp *TDDataReader::RetrieveTDFromLoadTableByIndex(int32_t index) {
  int32_t count = loadTable_.GetNumTypes();
  if (index < 0 || index >= count) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kIdInvalidIndex, "Invalid type index: ", index, ", ", count);
    return nullptr;
  }
  return loadTable_.GetType(static_cast<uint32_t>(index)).GetImpRaw();
}

TDImpPtr TDDataReader::RetrieveTDFromLoadTable() {
  int32_t index = ReadVariableSizeField();
  if (GetError() != 0) return TDImpPtr();
  int32_t count = loadTable_.GetNumTypes();
  if (index < 0 || index >= count) return TDImpPtr();
  return loadTable_.GetType(static_cast<uint32_t>(index)).GetImp();
}

TDR TDDataReader::GetTypeAtIndex() { return TDR(RetrieveTDFromLoadTable(), 1); }

MgErr ReadRecordsThenIndexCount(TDDataReader &reader, InputBuf const &in, int32_t *indexCount,
                                UnreadRecord unread) {
  *indexCount = 0;
  bool listCode = unread == UnreadRecord::kRecordStepCode;
  uint32_t records = reader.ReadU32();
  if (reader.GetError() != 0) return reader.GetError();
  // Every record takes at least four bytes.
  if (records > in.Remaining() / 4) return listCode ? mFullErr : mgStreamShortErr;
  if (MgErr err = reader.ReserveTDLoadTable(records)) return err;
  for (uint32_t i = 0; i < records; ++i) {
    if (!reader.ConstructEltTD().IsNull()) continue;
    if (listCode) return mFullErr;
    return reader.GetError() != 0 ? reader.GetError() : mgStreamMalformedErr;
  }
  int32_t count = reader.ReadVariableSizeField();
  if (reader.GetError() != 0) return reader.GetError();
  // Every index takes at least two bytes.
  if (count < 0 || static_cast<uint32_t>(count) > in.Remaining() / 2) return mgStreamShortErr;
  *indexCount = count;
  return mgNoErr;
}

static TDR const &FailRecord(TDDataReader *reader, MgErr err) {
  if (reader->GetError() == 0) reader->SetError(err);
  return GNullTD();
}

void TDDataReader::RefuseTypeCode(int32_t code) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kIdInvalidCode, "ConstructEltTD(): type code ", code, " is invalid.");
  SetError(mgGenericErr);
}

TDR const &TDDataReader::ConstructEltTD() {
  InputBuf *input = GetBuffer();
  uint32_t before = input ? input->GetOffset() : 0;
  int32_t size = ReadVariableSizeField();
  if (GetError() != 0 || size < 4) return GNullTD();
  // A record is read only inside the bytes it announces: one announcing
  // more than the input holds is cut short.
  if (input && static_cast<uint32_t>(size) > input->GetSize() - before) return FailRecord(this, mgStreamShortErr);
  int32_t sizeWidth = input ? static_cast<int32_t>(input->GetOffset() - before) : 2;
  uint16_t word = static_cast<uint16_t>(ReadI16());
  if (GetError() != 0) return GNullTD();
  FlatTypeCacheKey cacheKey;
  if (TDImpPtr cached = FlatTypeCacheLookup(this, size, sizeWidth, word, &cacheKey))
    return AppendTDToLoadTable(cached);
  int32_t code = word & TDTypeWord::kCodeMask;
  TDTypedefImpPtr typedefImp;
  if (code == TDCode::kTypedefPart) {
    typedefImp = TDTypedefImpPtr(new (std::nothrow) TDTypedefImp);
    if (!typedefImp || typedefImp->UnflattenFromReader(this) != mgNoErr || GetError() != 0) return GNullTD();
    ReadVariableSizeField();
    word = static_cast<uint16_t>(ReadI16());
    code = word & TDTypeWord::kCodeMask;
    if (GetError() != 0) return GNullTD();
  }
  if (GetError() != 0) return GNullTD();
  TDTypeFactory *factory = GetTypeFactory(static_cast<uint16_t>(code));
  if (!factory) {
    RefuseTypeCode(code);
    return GNullTD();
  }
  // A descriptor that cannot be made or read fails the stream: the caller
  // must not take the missing descriptor for a record read well.
  TDImpPtr imp = factory->CreateImpForReading(this, static_cast<int16_t>(code), &error_);
  if (!imp) return FailRecord(this, mFullErr);
  if (MgErr err = imp->ConstructTD(this); err != mgNoErr) return FailRecord(this, err);
  uint32_t flags = FlagsFromWord(word, code);
  // A function is never ephemeral (it refuses to become one, and its writer
  // leaves the bit out): a record claiming it gives the function its writer
  // would save, not a descriptor no other path can make or write back.
  if (imp->IsFunction()) flags &= ~TDFlags::kEphemeral;
  imp->SetFlags(flags);
  if (typedefImp) imp->SetTypedefImp(typedefImp);
  if (word & TDTypeWord::kNamed) {
    TDNameImpPtr name(new (std::nothrow) TDNameImp);
    if (!name || name->UnflattenFromReader(this) != mgNoErr) return GNullTD();
    // An empty name is no name: the descriptor it gives is the one its
    // writer would save without the name bit.
    if (name->GetNamePStr()) imp->SetNameImp(name);
  }
  // A record cut short is no descriptor.
  if (GetError() != 0) return GNullTD();
  uint32_t used = input ? input->GetOffset() - before : static_cast<uint32_t>(size);
  // Parts that ran past the announced end took bytes of the next record.
  if (used > static_cast<uint32_t>(size)) return FailRecord(this, mgStreamShortErr);
  TDImpPtr shared = imp->CheckIn();
  if (!shared) return FailRecord(this, mFullErr);
  TDR const &entry = AppendTDToLoadTable(shared);
  // The cache keeps only records whose parts fill them, so it is offered
  // the record before the skip below.
  FlatTypeCacheInsert(this, cacheKey, shared);
  // Bytes after the parts this reader knows belong to the record: the next
  // record starts at the announced end, which lies inside the input.
  if (used < static_cast<uint32_t>(size)) Skip(static_cast<uint32_t>(size) - used);
  if (gSanityCheck && !entry.IsNull() && gSanityCheck(entry) != 0)
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdInsane, "UnFlattenListOfTypes : Loading an insane type descriptor.");
  return entry;
}

void SetTDSanityCheckProc(TDSanityCheckProc proc) { gSanityCheck = proc; }
TDSanityCheckProc GetTDSanityCheckProc() { return gSanityCheck; }
