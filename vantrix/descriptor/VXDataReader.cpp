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

// The Boolean and the variable-size field were out of line before they were
// inline: callers built then link to the library's copies. The class's
// virtual table, which the constructors here lay down, keeps the Boolean's;
// the field is in no table, so this keeps its copy.
[[gnu::used]] constexpr int32_t (VXDataReader::*kReadVariableSizeFieldExport)() =
    &VXDataReader::ReadVariableSizeField;

uint32_t VXDataReader::GetType() { return ReaderFourChars('V', 'X', 'D', 'R'); }
uint32_t VXDataReader::GetVersion() { return persist_->GetVersion(); }
VXContext *VXDataReader::GetContext() { return persist_->GetContext(); }
ReaderOptions VXDataReader::GetReaderOptions() { return options_; }

VXDataReader::VersionOverride::VersionOverride(VXDataReader *reader, uint32_t version)
    : reader_(reader), saved_(reader->GetPersistTDData()->GetVersion()) {
  reader_->GetPersistTDData()->SetVersion(version);
}

VXDataReader::VersionOverride::~VersionOverride() { reader_->GetPersistTDData()->SetVersion(saved_); }
