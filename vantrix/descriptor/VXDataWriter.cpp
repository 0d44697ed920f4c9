// The data stream writer.
#include "vantrix/descriptor/VXDataWriter.h"

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/VXCMutate.h"

namespace {
constexpr uint32_t WriterFourChars(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
}  // namespace

VXDataWriter::VXDataWriter(OutputBuf *buffer, uint32_t version, Endianizer const *endianizer,
                           VXDataWriterOptions options)
    : BinDataWriter(buffer, endianizer), options_(options), persist_(&ownPersist_), ownPersist_(version) {}

VXDataWriter::VXDataWriter(PersistTDData *persist, OutputBuf *buffer, Endianizer const *endianizer,
                           VXDataWriterOptions options)
    : BinDataWriter(buffer, endianizer),
      options_(options),
      persist_(persist ? persist : &ownPersist_),
      ownPersist_(persist ? *persist : *GetPersistTDDataCurrentVersion()) {}

// The Boolean was out of line before it was inline: callers built then link
// to the library's copy, which the class's virtual table, laid down by the
// constructors here, keeps.

VXDataWriter::~VXDataWriter() {
  if (error_ != 0) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, 0x56570001u, "VXDataWriter finished with ", error_, " error");
  }
}

uint32_t VXDataWriter::GetType() { return WriterFourChars('V', 'X', 'D', 'W'); }
uint32_t VXDataWriter::GetVersion() { return persist_->GetVersion(); }
int32_t VXDataWriter::OptionalQueryA() { return 0; }
int32_t VXDataWriter::OptionalQueryB() { return 0; }
bool VXDataWriter::IsRTDataWriter() { return false; }

namespace {
// A negative count or index has no form in the stream: the writer refuses
// it and reports it. The refusal is apart so that the field's usual path
// sets up no frame for the report, whose place (this file, this line) is
// part of what it reports and stays where it was when the refusal was
// written in the field itself.
[[gnu::noinline, gnu::cold]] uint32_t RefuseVariableSizeField(VXDataWriter *writer) {
  FUNDO_DEBUG_REPORT(kDebugSerious, 0x56570002u, "Exceeded limits of TDDataWriter::WriteVariableSizeField");
  writer->SetError(mgArgErr);
  return 0;
}
}  // namespace

uint32_t VXDataWriter::WriteVariableSizeField(int32_t value) {
  if (value < 0) [[unlikely]]
    return RefuseVariableSizeField(this);
  if (value < 32768) return WriteI16(static_cast<int16_t>(value));
  return WriteU32(static_cast<uint32_t>(value) | 0x80000000u);
}

int32_t VXDataWriter::GetSizeOfVariableSizeField(int32_t value) const { return value < 32768 ? 2 : 4; }

bool VXDataWriter::IsOnlyDeterminingSize() const { return buffer_ && buffer_->IsOnlyCounting(); }
