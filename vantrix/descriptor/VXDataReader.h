// vantrix/descriptor/VXDataReader.h - the data stream reader every descriptor kind reads
// its values through: the core's binary reader plus the stream's version,
// the run's shared context, the variable-size field and the Boolean of the
// stream's version.
#pragma once

#include <cstdint>

#include "fundo/streams/BinDataStream.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/VXCMutate.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

enum ReaderOptions : int32_t { kReaderOptionsNone = 0 };

class VXDataReader : public BinDataReader {
 public:
  VXDataReader(InputBuf *buffer, uint32_t version, VXContext *context, Endianizer const *endianizer,
               ReaderOptions options);
  // `persist` is the caller's and must outlive the reader.
  VXDataReader(PersistTDData *persist, InputBuf *buffer, Endianizer const *endianizer,
               ReaderOptions options);

  // Streams before the packed-Boolean version hold a 16-bit word whose bit
  // 15 is the value.
  VANTRIX_INLINE_EXPORT unsigned char ReadBool() override;  // 15
  ~VXDataReader() override;                             // 23
  // The bytes "VXDR", lowest first.
  virtual uint32_t GetType();                           // 24
  virtual uint32_t GetVersion();                        // 25
  virtual VXContext *GetContext();                      // 26
  virtual ReaderOptions GetReaderOptions();             // 27
  // A descriptor stored in the stream: a one-type list in place, or an
  // index into the run's shared list. The null descriptor on failure, with
  // the reader's error set.
  virtual TDR ReadTD();                                 // 28
  FUNDO_NODISCARD virtual MgErr ReadData(TDR const &type, void *data, int32_t count);  // 29

  // A count or index: one 16-bit word below 32768, else two words whose
  // first has its top bit set. 0 once the reader has an error.
  VANTRIX_INLINE_EXPORT int32_t ReadVariableSizeField();
  PersistTDData *GetPersistTDData() { return persist_; }

  // Replaces the version word of the run while the scope lasts.
  class VersionOverride {
   public:
    VersionOverride(VXDataReader *reader, uint32_t version);
    ~VersionOverride();
    VersionOverride(const VersionOverride &) = delete;
    VersionOverride &operator=(const VersionOverride &) = delete;

   private:
    VXDataReader *reader_;
    uint32_t saved_;
  };

 private:
  ReaderOptions options_;
  PersistTDData *persist_;
  PersistTDData ownPersist_;
};

// Inline, as the core's items are, so that a caller who knows the stream's
// class makes no call for them.
inline unsigned char VXDataReader::ReadBool() {
  if (persist_->GetVersion() >= StreamVersion::kPackedBooleans) return ReadU8();
  return (ReadU16() & 0x8000u) ? 1 : 0;
}

inline int32_t VXDataReader::ReadVariableSizeField() {
  int16_t first = ReadI16();
  if (first >= 0) return first;
  int16_t second = ReadI16();
  if (GetError() != 0) return 0;
  return static_cast<int32_t>((static_cast<uint32_t>(first & 0x7FFF) << 16) |
                              (static_cast<uint32_t>(second) & 0xFFFFu));
}

// The host's readers of descriptors in streams older than 0x08002184.
using ReadOldTDProc = TDR (*)(VXDataReader *reader);
void SetReadOldTDProc(ReadOldTDProc proc);

VANTRIX_API_END
