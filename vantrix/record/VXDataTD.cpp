// Descriptors inside data streams, and typed values read and written through
// the stream objects.
#include <atomic>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/record/TMTypeList.h"

namespace {

// Identifiers for the two debug reports below, one for a read and one for a write of an old-form
// descriptor with no host callback installed.
constexpr uint32_t kIdOldRead = 0x56540001u;
constexpr uint32_t kIdOldWrite = 0x56540002u;

// Host-installed handlers for streams older than the cutoff version in ReadTD and WriteTD; null
// means none is installed. They are atomic so a handler set on one thread and loaded on another
// does not race.
std::atomic<ReadOldTDProc> gReadOld{nullptr};
std::atomic<WriteOldTDProc> gWriteOld{nullptr};

}  // namespace

// Passing nullptr uninstalls the handler, after which old streams fail with mgGenericErr and a
// serious debug report.
void SetReadOldTDProc(ReadOldTDProc proc) { gReadOld.store(proc); }
void SetWriteOldTDProc(WriteOldTDProc proc) { gWriteOld.store(proc); }

// Three paths give the descriptor: an old stream goes to the host callback; a run with
// consolidated types reads one 1-based number into the run's type list; any other stream reads
// flattened records into a private load table, then a type count and a 0-based index into that
// table. A reader that already has an error returns a null descriptor without reading.
TDR VXDataReader::ReadTD() {
  if (GetError() != 0) return TDR();
  if (GetVersion() < 0x08002184u) {
    if (ReadOldTDProc proc = gReadOld.load()) return proc(this);
    // Old streams need the host's reader; without it the stream cannot be
    // read on (a stream can ask for it, so this is no fatal report).
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdOldRead, "No callback to read old TD");
    SetError(mgGenericErr);
    return TDR();
  }
  PersistTDData *persist = GetPersistTDData();
  if (persist->PersistingWithConsolidatedTypes()) {
    int32_t index = ReadVariableSizeField();
    if (GetError() != 0) return TDR();
    // In pass-through mode the number is only queued for a later consumer and no descriptor is
    // returned; if the queue cannot grow, the reader gets mFullErr.
    if (persist->GetPassThrough()) {
      try {
        persist->TypeIndexQueue().push_back(index);
      } catch (...) {
        SetError(mFullErr);
      }
      return TDR();
    }
    TMTypeList *list = persist->GetTypeList();
    // Numbers are 1-based: with five types, 3 gives GetType(2). Zero, negative or too-large
    // numbers, suppressed types or no list give a null descriptor without setting an error.
    if (persist->GetSuppressTypes() || index <= 0 || !list || index > list->GetNumTypes()) return TDR();
    return list->GetType(static_cast<uint32_t>(index - 1));
  }
  InputBuf *in = GetBuffer();
  if (!in) return TDR();
  // A separate reader over the same buffer and run builds the records, so its load table and error
  // stay apart from this reader's until copied below.
  TDDataReader records(persist, in, GetEndianizer(), GetReaderOptions());
  int32_t types = 0;
  MgErr err = ReadRecordsThenIndexCount(records, *in, &types, UnreadRecord::kReadersError);
  TDR result;
  // A descriptor in a stream is one type, or none.
  if (err == mgNoErr && types > 1) err = mgStreamShortErr;
  if (err == mgNoErr && types == 1) {
    int32_t index = records.ReadVariableSizeField();
    TMTypeList const &table = records.LoadTable();
    // An error from reading the index wins over the range check; an index outside the load table
    // counts as malformed.
    if (records.GetError() != 0)
      err = records.GetError();
    else if (index >= 0 && index < table.GetNumTypes())
      result = table.GetType(static_cast<uint32_t>(index));
    else
      err = mgStreamMalformedErr;
  }
  // The error is copied onto this reader so every later read on it stops.
  if (err != mgNoErr) {
    SetError(err);
    return TDR();
  }
  return result;
}

// The descriptor starts from the reader's current error, so an earlier failure reaches it, and the
// code returned is the final one, including an error that was already there.
MgErr VXDataReader::ReadData(TDR const &type, void *data, int32_t count) {
  TDImp const *imp = type.GetImpRaw();
  if (!imp) return mgArgErr;
  int32_t error = GetError();
  imp->ReadData(this, data, count, &error);
  if (error != 0) SetError(error);
  return error;
}

// Unlike ReadTD, the version test comes before the error test, so an old stream with no callback
// is reported even on a writer that has already failed. The descriptor is flattened into a
// temporary handle, copied to the stream, and the count of bytes written is returned, 0 on any
// failure.
uint32_t VXDataWriter::WriteTD(TDR const &type) {
  if (GetVersion() < 0x08002184u) {
    if (WriteOldTDProc proc = gWriteOld.load()) return proc(this, type);
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdOldWrite, "No callback to write old TD");
    SetError(mgGenericErr);
    return 0;
  }
  if (GetError() != 0) return 0;
  UHandle h = nullptr;
  MgErr err = FlattenOneType(GetPersistTDData(), type, &h, GetEndianizer());
  uint32_t written = 0;
  if (err != mgNoErr) {
    SetError(err);
  } else if (h) {
    written = WriteBytes(*h, DSGetHandleSize(h));
  }
  // The handle is freed on both the error and the success path.
  if (h) DSDisposeHandle(h);
  return written;
}

// Unlike ReadData, nothing runs on a writer that already has an error, and the local error starts
// at 0; failure shows only through GetError.
void VXDataWriter::WriteData(TDR const &type, void const *data, int32_t count) {
  TDImp const *imp = type.GetImpRaw();
  if (!imp || GetError() != 0) return;
  int32_t error = 0;
  imp->WriteData(this, data, count, &error);
  if (error != 0) SetError(error);
}
