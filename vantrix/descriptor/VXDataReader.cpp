// The data stream reader.
#include "vantrix/descriptor/VXDataReader.h"

#include "vantrix/descriptor/VXCMutate.h"

namespace {
constexpr uint32_t ReaderFourChars(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
}  // namespace

VXDataReader::VXDataReader(InputBuf *buffer, uint32_t version, VXContext *context,
                           Endianizer const *endianizer, ReaderOptions options)
    : BinDataReader(buffer, endianizer),
      options_(options),
      persist_(&ownPersist_),
      ownPersist_(nullptr, context, version, 0, 0) {}

VXDataReader::VXDataReader(PersistTDData *persist, InputBuf *buffer, Endianizer const *endianizer,
                           ReaderOptions options)
    : BinDataReader(buffer, endianizer),
      options_(options),
      persist_(persist ? persist : &ownPersist_),
      ownPersist_(persist ? *persist : *GetPersistTDDataCurrentVersion()) {}

VXDataReader::~VXDataReader() = default;

unsigned char VXDataReader::ReadBool() {
  if (persist_->GetVersion() >= StreamVersion::kPackedBooleans) return ReadU8();
  return (ReadU16() & 0x8000u) ? 1 : 0;
}

uint32_t VXDataReader::GetType() { return ReaderFourChars('V', 'X', 'D', 'R'); }
uint32_t VXDataReader::GetVersion() { return persist_->GetVersion(); }
VXContext *VXDataReader::GetContext() { return persist_->GetContext(); }
ReaderOptions VXDataReader::GetReaderOptions() { return options_; }

int32_t VXDataReader::ReadVariableSizeField() {
  int16_t first = ReadI16();
  if (first >= 0) return first;
  int16_t second = ReadI16();
  if (GetError() != 0) return 0;
  return static_cast<int32_t>((static_cast<uint32_t>(first & 0x7FFF) << 16) |
                              (static_cast<uint32_t>(second) & 0xFFFFu));
}

VXDataReader::VersionOverride::VersionOverride(VXDataReader *reader, uint32_t version)
    : reader_(reader), saved_(reader->GetPersistTDData()->GetVersion()) {
  reader_->GetPersistTDData()->SetVersion(version);
}

VXDataReader::VersionOverride::~VersionOverride() { reader_->GetPersistTDData()->SetVersion(saved_); }
