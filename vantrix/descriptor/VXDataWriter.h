// vantrix/descriptor/VXDataWriter.h - the data stream writer every descriptor kind
// writes its values through (the counterpart of VXDataReader).
#pragma once

#include <cstdint>

#include "fundo/streams/BinDataStream.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/VXCMutate.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

enum VXDataWriterOptions : int32_t { kVXDataWriterOptionsNone = 0 };

class VXDataWriter : public BinDataWriter {
 public:
  VXDataWriter(OutputBuf *buffer, uint32_t version, Endianizer const *endianizer,
               VXDataWriterOptions options);
  VXDataWriter(PersistTDData *persist, OutputBuf *buffer, Endianizer const *endianizer,
               VXDataWriterOptions options);

  // Streams before the packed-Boolean version take 0x8000 or 0 as a 16-bit word.
  VANTRIX_INLINE_EXPORT uint32_t WriteBool(unsigned char value) override;  // 16
  ~VXDataWriter() override;                            // 23
  // The bytes "VXDW", lowest first.
  virtual uint32_t GetType();                          // 24
  virtual uint32_t GetVersion();                       // 25
  virtual int32_t OptionalQueryA();                    // 26, 0 here
  virtual int32_t OptionalQueryB();                    // 27, 0 here
  virtual bool IsRTDataWriter();                       // 28
  // The descriptor as a one-type list in place; answers the bytes written.
  virtual uint32_t WriteTD(TDR const &type);           // 29
  virtual void WriteData(TDR const &type, void const *data, int32_t count);  // 30

  // A negative value is refused: reported, the writer's error set to 1 and
  // nothing written. Answers the bytes written.
  uint32_t WriteVariableSizeField(int32_t value);
  int32_t GetSizeOfVariableSizeField(int32_t value) const;
  bool IsOnlyDeterminingSize() const;
  PersistTDData *GetPersistTDData() { return persist_; }
  // The writer's two run-time properties that refnum tags hand to the
  // host's object manager; this library's writers have neither.
  void *GetDsp() const { return nullptr; }
  int32_t GetMode() const { return 0; }

 private:
  // Held though nothing reads it yet: the writer's layout is part of the
  // library's interface.
  [[maybe_unused]] VXDataWriterOptions options_;
  PersistTDData *persist_;
  PersistTDData ownPersist_;
};

// Inline, as the core's items are, so that a caller who knows the stream's
// class makes no call for it.
inline uint32_t VXDataWriter::WriteBool(unsigned char value) {
  if (persist_->GetVersion() >= StreamVersion::kPackedBooleans) return WriteU8(value);
  return WriteU16(value ? 0x8000u : 0u);
}

using WriteOldTDProc = uint32_t (*)(VXDataWriter *writer, TDR const &type);
void SetWriteOldTDProc(WriteOldTDProc proc);

VANTRIX_API_END
