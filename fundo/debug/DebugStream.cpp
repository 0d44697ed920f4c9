// fundo/debug/DebugStream.cpp - message buffers, formatters and the debug output.
// The buffer pool and its clash recorder belong to the "DebugStream_Service"
// (fundo/threads/DebugStreamService.cpp), which hands the pool over when it starts.
#include "fundo/debug/DebugStream.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "fundo/debug/DebugStreamPool.h"
#include "oslayer/debugout.h"

namespace {

constexpr size_t kOutputLineSize = 1024;

std::atomic<int32_t> gLevelCounts[5];
std::atomic<fundo_internal::DebugStreamPool const *> gPool{nullptr};

}  // namespace

void fundo_internal::SetDebugStreamPool(DebugStreamPool const *pool) { gPool.store(pool); }

// Kept out of line and calling the clash entry itself: the recorder skips that
// entry's frame and this one, so a recorded chain starts in the code that
// built the message, whatever the optimiser inlines.
__attribute__((noinline)) DebugStreamSlot *CheckOutDebugStreamBuffer() {
  fundo_internal::DebugStreamPool const *pool = gPool.load();
  if (!pool) return nullptr;
  if (DebugStreamSlot *slot = pool->claim()) return slot;
  pool->clash();
  asm volatile("" ::: "memory");  // keeps this a real frame (no tail call)
  return nullptr;
}

// The count lives in the service, which withdraws the pool before it goes.
int32_t DebugStreamFailedCheckouts() {
  fundo_internal::DebugStreamPool const *pool = gPool.load();
  return pool ? pool->failed() : 0;
}

DebugStream::DebugStream(char const *file, int32_t line, char const *sourceId, _DebugOutputLevel level)
    : file_(file), line_(line), sourceId_(sourceId), level_(level) {
  slot_ = CheckOutDebugStreamBuffer();
  start_ = slot_ ? slot_->text : static_cast<char *>(std::malloc(kDebugStreamTextSize));
  if (start_) {
    start_[0] = '\0';
    cursor_ = start_;
    end_ = start_ + (kDebugStreamTextSize - 1);
  }
}

DebugStream::~DebugStream() {
  if (processed_) return;
  if (slot_)
    __atomic_store_n(&slot_->busy, 0, __ATOMIC_SEQ_CST);
  else
    std::free(start_);
}

void DebugStream::Append(char const *text) {
  if (!text || !start_) return;
  while (cursor_ < end_ && *text) *cursor_++ = *text++;
  *cursor_ = '\0';
}

void DebugStream::AppendChar(char c) {
  if (!start_ || cursor_ >= end_) return;
  *cursor_++ = c;
  *cursor_ = '\0';
}

void DebugStream::Process() const {
  if (processed_) return;
  processed_ = true;
  DebugOutput(file_, line_, sourceId_, level_, id_, start_ ? start_ : "", flags_);
  if (slot_)
    __atomic_store_n(&slot_->busy, 0, __ATOMIC_SEQ_CST);
  else
    std::free(start_);
}

namespace {
// Every caller passes a literal matching T.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
void AppendFormatted(DebugStream &s, char const *format, T value) {
  char scratch[64];
  std::snprintf(scratch, sizeof scratch, format, value);
  s.Append(scratch);
}
#pragma GCC diagnostic pop
}  // namespace

void ToDebugStream(DebugStream &s, int32_t value) { AppendFormatted(s, "%d", value); }
void ToDebugStream(DebugStream &s, uint32_t value) { AppendFormatted(s, "%u", value); }
void ToDebugStream(DebugStream &s, int16_t value) { AppendFormatted(s, "%d", static_cast<int>(value)); }
void ToDebugStream(DebugStream &s, uint16_t value) { AppendFormatted(s, "%u", static_cast<unsigned>(value)); }
void ToDebugStream(DebugStream &s, long long value) { AppendFormatted(s, "%lld", value); }
void ToDebugStream(DebugStream &s, unsigned long long value) { AppendFormatted(s, "%llu", value); }
void ToDebugStream(DebugStream &s, unsigned char value) { AppendFormatted(s, "%u", static_cast<unsigned>(value)); }
void ToDebugStream(DebugStream &s, signed char value) { AppendFormatted(s, "%d", static_cast<int>(value)); }
void ToDebugStream(DebugStream &s, long value) { AppendFormatted(s, "%ld", value); }
void ToDebugStream(DebugStream &s, unsigned long value) { AppendFormatted(s, "%lu", value); }
void ToDebugStream(DebugStream &s, char const *text) { s.Append(text); }
void ToDebugStream(DebugStream &s, DbgFmtToDebugStream const &formatter) { formatter.ToDebugStream(s); }

bool VerifySingleFormatSpecifier(char const *format) {
  if (!format || !*format) return false;
  int conversions = 0;
  for (char const *p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    ++conversions;
  }
  return conversions == 1;
}

namespace {

constexpr char kBadFormat[] = "__DbgFmtType: Bad Format__";

// A width or precision of the format, saturated far above anything the
// result can show.
long long ReadCount(char const *&p) {
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 1000000000000LL) v = v * 10 + (*p - '0');
  return v;
}

// The runtime library builds the whole field before it is cut to the
// result's 31 characters, taking memory in proportion to the width and the
// precision, so both are brought down to values that leave the kept
// characters as they were:
// - Past the exact value (1100 digits hold any double's decimal expansion,
//   64 any integer's zero-filled digits) more precision only appends zeros
//   beyond the kept characters; the field grows by one character per digit
//   except for "%g" without "#" and for infinities and NaN, which stay as
//   they are. A width takes off what the field lost, so the padding stays.
// - A width that pads by more than the kept characters shows padding only;
//   one that still pads by more than that is enough.
void ClampField(char conversion, std::string const &flags, double value, long long &width,
                long long &precision) {
  bool isFloat = std::strchr("fFeEgGaA", conversion) != nullptr;
  long long const exact = isFloat ? 1100 : 64;
  if (precision > exact) {
    bool alternate = flags.find('#') != std::string::npos;
    bool grows = !isFloat || (std::isfinite(value) && !((conversion == 'g' || conversion == 'G') && !alternate));
    if (grows) width = width > precision - exact ? width - (precision - exact) : 0;
    precision = exact;
  }
  // The longest field at these precisions: sign, 309 integer digits, point
  // and 1100 fraction digits ("%f" of the largest double); sign, "0x" and 64
  // digits for integers.
  long long const widest = isFloat ? 1411 : 67;
  long long const enough = widest + 64;
  if (width > enough) width = enough;
}

// Formats `value` with the one conversion of `format`. The argument handed to
// the runtime library always matches the conversion: integer conversions get
// the number as a 32-bit integer (64-bit with "ll"/"I64"), floating ones a
// double; anything else (strings, pointers, "%n") is refused.
// The format is one conversion checked above and rebuilt to match the
// argument, so it cannot be a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
bool FormatOneNumber(char *out, size_t size, char const *format, double value) {
  char const *percent = format;
  while ((percent = std::strchr(percent, '%')) && percent[1] == '%') percent += 2;
  if (!percent) return false;
  char const *p = percent + 1;
  char const *flags = p;
  while (*p && std::strchr("-+ #0", *p)) ++p;
  std::string flagText(flags, static_cast<size_t>(p - flags));
  long long width = ReadCount(p);
  long long precision = -1;
  if (*p == '.') {
    ++p;
    precision = ReadCount(p);
  }
  bool wide = false;
  if (std::strncmp(p, "I64", 3) == 0) {
    wide = true;
    p += 3;
  } else {
    while (*p && std::strchr("hlLqjzt", *p)) {
      if (*p == 'l' && p[1] == 'l') wide = true;
      if (*p == 'q' || *p == 'j') wide = true;
      ++p;
    }
  }
  char conversion = *p;
  if (!conversion) return false;
  ClampField(conversion, flagText, value, width, precision);
  std::string rebuilt(format, static_cast<size_t>(percent - format));
  rebuilt += '%';
  rebuilt += flagText;
  if (width > 0) rebuilt += std::to_string(width);
  if (precision >= 0) rebuilt += '.' + std::to_string(precision);
  std::string rest(p + 1);
  bool isSigned = std::strchr("di", conversion) != nullptr;
  bool isUnsigned = std::strchr("ouxX", conversion) != nullptr;
  bool isFloat = std::strchr("fFeEgGaA", conversion) != nullptr;
  if (!isSigned && !isUnsigned && !isFloat) return false;
  if (isFloat) {
    rebuilt += conversion;
    rebuilt += rest;
    std::snprintf(out, size, rebuilt.c_str(), value);
    return true;
  }
  // Out-of-range doubles would make the integer conversion undefined.
  long long whole = 0;
  if (value != value)
    whole = 0;
  else if (value >= 9.2e18)
    whole = INT64_MAX;
  else if (value <= -9.2e18)
    whole = INT64_MIN;
  else
    whole = static_cast<long long>(value);
  rebuilt += "ll";
  rebuilt += conversion;
  rebuilt += rest;
  if (isSigned) {
    long long v = wide ? whole : static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(whole)));
    std::snprintf(out, size, rebuilt.c_str(), v);
  } else {
    unsigned long long v = wide ? static_cast<unsigned long long>(whole)
                                : static_cast<unsigned long long>(static_cast<uint32_t>(whole));
    std::snprintf(out, size, rebuilt.c_str(), v);
  }
  return true;
}
#pragma GCC diagnostic pop

}  // namespace

DbgFmtNum::DbgFmtNum(char const *format, double value) {
  if (!VerifySingleFormatSpecifier(format) || !FormatOneNumber(text_, sizeof text_, format, value))
    std::snprintf(text_, sizeof text_, "%s", kBadFormat);
}

void DbgFmtNum::ToDebugStream(DebugStream &stream) const { stream.Append(text_); }

DbgFmtHex::DbgFmtHex(int32_t value) : DbgFmtHex(static_cast<uint32_t>(value)) {}
DbgFmtHex::DbgFmtHex(uint32_t value) { std::snprintf(text_, sizeof text_, "0x%08x", value); }
DbgFmtHex::DbgFmtHex(int16_t value) : DbgFmtHex(static_cast<uint16_t>(value)) {}
DbgFmtHex::DbgFmtHex(uint16_t value) { std::snprintf(text_, sizeof text_, "0x%04x", static_cast<unsigned>(value)); }
DbgFmtHex::DbgFmtHex(unsigned char value) {
  std::snprintf(text_, sizeof text_, "0x%02x", static_cast<unsigned>(value));
}

void DbgFmtCStr::ToDebugStream(DebugStream &stream) const {
  if (text_) stream.Append(reinterpret_cast<char const *>(text_));
}

void DbgFmtPStr::ToDebugStream(DebugStream &stream) const {
  if (!text_) return;
  for (int32_t i = 1; i <= text_[0]; ++i) stream.AppendChar(static_cast<char>(text_[i]));
}

void DbgFmtPtr::ToDebugStream(DebugStream &stream) const {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer_)));
  stream.Append(text);
}

void DbgFmtQuadChar::ToDebugStream(DebugStream &stream) const {
  unsigned char bytes[4];
  std::memcpy(bytes, &code_, 4);
  for (unsigned char b : bytes) stream.AppendChar(b < 0x20 || b == 0x7F ? ' ' : static_cast<char>(b));
}

int32_t DebugOutputCount(int32_t level) {
  return level >= 0 && level < 5 ? gLevelCounts[level].load() : 0;
}

namespace {
struct HostHook {
  DebugOutputHostHook hook;
  void *context;
};
std::atomic<HostHook *> gHostHook{nullptr};
HostHook gHostHookSlots[2];
std::mutex gHostHookLock;
int gHostHookNext = 0;
}  // namespace

void SetDebugOutputHostHook(DebugOutputHostHook hook, void *context) {
  std::lock_guard<std::mutex> guard(gHostHookLock);
  if (!hook) {
    gHostHook.store(nullptr);
    return;
  }
  // Two slots: a reader of the previous hook never sees a half-written one.
  HostHook *slot = &gHostHookSlots[gHostHookNext];
  gHostHookNext ^= 1;
  *slot = HostHook{hook, context};
  gHostHook.store(slot);
}

void DebugOutput(char const *file, int32_t line, char const *sourceId, _DebugOutputLevel level, uint32_t id,
                 char const *text, int32_t flags) {
  if (!file) file = "";
  if (!text) text = "";
  if (level >= 0 && level < 5) gLevelCounts[level].fetch_add(1);
  oslayer::dbg::report(oslayer::dbg::Message{level, id, file, line, text});
  if (level == kDebugSerious || level == kDebugFatal) {
    // The message cut at 1023 characters; the channel puts it on a line of its own.
    char buffer[kOutputLineSize];
    std::snprintf(buffer, kOutputLineSize, "ERR %x: %s(%d): %s", id, file, line, text);
    DebugOutputCore(buffer);
  }
  HostHook *host = gHostHook.load();
  if (host) {
    host->hook(host->context, level, file, line, id, text);
    return;
  }
  if (level == kDebugFatal) DebugTerminateProcess();
}

void DebugOutputCore(char const *text) {
  if (text) oslayer::dbg::output(text);
  if (oslayer::dbg::debuggerPresent()) oslayer::dbg::debugBreak();
}

void DebugTerminateProcess() {
  std::fflush(nullptr);
  _exit(1);
}
