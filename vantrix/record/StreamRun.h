// vantrix/record/StreamRun.h - a kind's run of items in a data stream, taken
// from the buffer in one piece where it fits.
//
// A kind whose items have a fixed stream size asks the buffer once for the
// whole run's bytes and converts them in a tight loop; where the buffer
// cannot hand them over in one piece, the kind's rules say whether the run
// fails (with the buffer's reason, or the kind's code when it gives none)
// or goes item by item through the stream's own operations, which meet the
// end where it lies. The kinds keep the rules they have always had: they
// differ in the longest run they take at once and in what a refusal means,
// and readers rely on the codes and bytes that follow from them.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"

namespace vantrix_internal {

// The longest runs taken in one piece: within a signed or an unsigned
// 32-bit size.
constexpr uint64_t kRunWithinSigned = 0x7FFFFFFFu;
constexpr uint64_t kRunWithinUnsigned = 0xFFFFFFFFu;

// What a run does when it cannot have its bytes in one piece.
struct RunShortfall {
  enum class Way : uint8_t {
    kFails,           // the stream takes the error, the run is over
    kGoesItemByItem,  // the caller writes or reads the items one by one
  };
  Way way;
  // The error when the run fails and the buffer gave no reason.
  MgErr code;
};

constexpr RunShortfall FailsWith(MgErr code) { return {RunShortfall::Way::kFails, code}; }
constexpr RunShortfall GoesItemByItem() { return {RunShortfall::Way::kGoesItemByItem, mgNoErr}; }

struct RunRules {
  uint64_t most;         // the longest run taken in one piece
  RunShortfall tooLong;  // a longer run
  // The buffer has no room for the run, or (reading) fewer bytes than it.
  // A reader that goes item by item then asks the buffer how much is left
  // first, so that the items fail where the bytes end.
  RunShortfall shortBuffer;
};

enum class RunWay : uint8_t {
  kWhole,       // the bytes are at hand
  kItemByItem,  // the caller goes item by item
  kFailed,      // the stream's error is set (or was already)
};

template <typename Byte>
struct Run {
  RunWay way;
  Byte *bytes;  // the run's bytes when whole
};

// The stream takes the run's reason (unless it had one already); *error
// is told the run's own.
template <typename Stream>
inline void FailRun(Stream *stream, MgErr code, int32_t *error) {
  stream->SetError(code);
  if (error) *error = code;
}

// Room for `bytes` (at least 1) in the writer's buffer. A run that fails
// sets the writer's error and *error (when given) to the reason; a writer
// already in error fails without either being touched.
inline Run<uint8_t> ReserveRun(VXDataWriter *writer, uint64_t bytes, RunRules const &rules, int32_t *error) {
  if (writer->GetError() != 0) return {RunWay::kFailed, nullptr};
  if (bytes > rules.most) {
    if (rules.tooLong.way == RunShortfall::Way::kGoesItemByItem) return {RunWay::kItemByItem, nullptr};
    FailRun(writer, rules.tooLong.code, error);
    return {RunWay::kFailed, nullptr};
  }
  int32_t refusal = 0;
  auto *room = static_cast<uint8_t *>(writer->GetBuffer()->Reserve(static_cast<uint32_t>(bytes), &refusal));
  if (room) return {RunWay::kWhole, room};
  // A refused room is no error of the writer's when the items go one by
  // one: each of them meets the refusal itself.
  if (rules.shortBuffer.way == RunShortfall::Way::kGoesItemByItem) return {RunWay::kItemByItem, nullptr};
  FailRun(writer, refusal ? refusal : rules.shortBuffer.code, error);
  return {RunWay::kFailed, nullptr};
}

// Whether a run of `bytes` is longer than the rules take, failing it as
// TakeRun would; for readers that pass over a run without taking it.
inline bool RunTooLong(VXDataReader *reader, uint64_t bytes, RunRules const &rules, int32_t *error) {
  if (bytes <= rules.most) return false;
  if (rules.tooLong.way == RunShortfall::Way::kFails) FailRun(reader, rules.tooLong.code, error);
  return true;
}

// The next `bytes` (at least 1) of the reader's buffer, passed over. The
// same as ReserveRun, but a run too long fails even when the reader is in
// error already, telling *error its own reason.
inline Run<uint8_t const> TakeRun(VXDataReader *reader, uint64_t bytes, RunRules const &rules, int32_t *error) {
  if (RunTooLong(reader, bytes, rules, error))
    return {rules.tooLong.way == RunShortfall::Way::kFails ? RunWay::kFailed : RunWay::kItemByItem, nullptr};
  if (reader->GetError() != 0) return {RunWay::kFailed, nullptr};
  InputBuf *buffer = reader->GetBuffer();
  if (rules.shortBuffer.way == RunShortfall::Way::kGoesItemByItem && bytes > buffer->Remaining())
    return {RunWay::kItemByItem, nullptr};
  int32_t refusal = 0;
  uint32_t got = 0;
  auto const *in = static_cast<uint8_t const *>(buffer->GetBytes(static_cast<uint32_t>(bytes), &refusal, &got, 0));
  if (in) return {RunWay::kWhole, in};
  // A buffer that refuses what it said it held is short all the same.
  MgErr reason = rules.shortBuffer.way == RunShortfall::Way::kFails ? rules.shortBuffer.code : mgStreamShortErr;
  FailRun(reader, refusal ? refusal : reason, error);
  return {RunWay::kFailed, nullptr};
}

}  // namespace vantrix_internal
