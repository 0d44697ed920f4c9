// qor/log/WideFormat.cpp - the wide printf dialect over the C library's number formatting.
#include "qor/log/WideFormat.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "oslayer/codepage.h"

namespace qor::util::file::log {
namespace {

// Collects output and cuts it at the room the caller gave.
class Sink {
 public:
  // One unit of the room is held back for the NUL that Finish writes, so room 8 lets 8 - 1 = 7
  // units through. Room 0 gives a limit of 0.
  Sink(char16_t *out, size_t room) : out_(out), limit_(room ? room - 1 : 0) {}
  void Put(char16_t unit) {
    // Units past the limit are dropped without notice; this is how longer output gets cut instead
    // of failing.
    if (used_ < limit_) out_[used_++] = unit;
  }
  void PutAscii(const char *text, size_t n) {
    // Each byte is widened as an unsigned value. The C library's number text is plain ASCII, so
    // each byte maps to the same UTF-16 unit.
    for (size_t i = 0; i < n; ++i) Put(char16_t(static_cast<unsigned char>(text[i])));
  }
  void PutUnits(const char16_t *text, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(text[i]);
  }
  void Pad(size_t n) {
    for (size_t i = 0; i < n; ++i) Put(u' ');
  }
  // The main loop checks this to stop reading the format, so conversions after the cut take no
  // arguments.
  bool Full() const { return used_ >= limit_; }
  size_t Finish() {
    // used_ never exceeds limit_, so the NUL lands at index room - 1 at most, inside the caller's
    // buffer.
    if (out_ && limit_ + 1 > 0) out_[used_] = 0;
    return used_;
  }

 private:
  char16_t *out_;
  size_t limit_;
  size_t used_ = 0;
};

// kInt32 has no case of its own in PutInteger; it reads an int-sized argument, as kDefault does.
enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kSize, kMax, kInt64, kInt32, kLongDouble };

struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::kDefault;
  char conversion = 0;
  // Set either by a literal '-' flag or by a negative '*' width, which ReadSpec turns into this
  // flag.
  bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// "%<flags><width>.<precision>" with the numbers already resolved.
std::string NarrowHead(const Spec &spec) {
  // For "%02u" the spec holds flags "0", width 2 and no precision, which gives "%02"; the caller
  // appends the size letters and the conversion.
  std::string head(1, '%');
  head += spec.flags;
  if (spec.width >= 0) head += std::to_string(spec.width);
  if (spec.precision >= 0) {
    head += '.';
    head += std::to_string(spec.precision);
  }
  return head;
}

// The format is assembled here from a conversion already parsed and checked, so it
// cannot be a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void PutFormatted(Sink &sink, const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // A first pass into the stack buffer covers the usual short number. The return value is the full
  // length, even when the output was cut.
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A negative result is a formatting error and adds nothing.
  if (n < 0) return;
  if (size_t(n) < sizeof buffer) {
    sink.PutAscii(buffer, size_t(n));
    return;
  }
  // Longer output, for example a %f with a large precision, is formatted again into a buffer of
  // exactly n + 1 bytes. The list is restarted because the first pass used it up.
  std::string big(size_t(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  sink.PutAscii(big.data(), size_t(n));
}
#pragma GCC diagnostic pop

void PutText(Sink &sink, const Spec &spec, const char16_t *text, size_t length) {
  // Precision counts UTF-16 units, so "%.1s" of "ab" keeps "a".
  if (spec.precision >= 0 && size_t(spec.precision) < length) length = size_t(spec.precision);
  // Padding is always blanks, even with the '0' flag: "%5s" of "ab" puts 5 - 2 = 3 spaces before
  // the text, and "%-5s" puts them after it.
  size_t pad = spec.width > 0 && size_t(spec.width) > length ? size_t(spec.width) - length : 0;
  if (!spec.leftAlign()) sink.Pad(pad);
  sink.PutUnits(text, length);
  if (spec.leftAlign()) sink.Pad(pad);
}

void PutWide(Sink &sink, const Spec &spec, const char16_t *text) {
  // A null pointer prints as "(null)", under the same width and precision rules.
  if (!text) text = u"(null)";
  size_t length = 0;
  while (text[length]) ++length;
  PutText(sink, spec, text, length);
}

void PutNarrow(Sink &sink, const Spec &spec, const char *text) {
  if (!text) {
    PutWide(sink, spec, nullptr);
    return;
  }
  // The length is counted in bytes and converted in two calls. The first, with no buffer, asks for
  // the unit count and the second fills the string; a failing conversion leaves the string empty.
  int32_t bytes = 0;
  while (text[bytes]) ++bytes;
  std::u16string wide;
  if (bytes > 0) {
    int32_t units = oslayer::codepage::toWide(oslayer::codepage::kUtf8, text, bytes, nullptr, 0);
    if (units > 0) {
      wide.resize(size_t(units));
      int32_t written = oslayer::codepage::toWide(oslayer::codepage::kUtf8, text, bytes, wide.data(), units);
      wide.resize(size_t(written > 0 ? written : 0));
    }
  }
  PutText(sink, spec, wide.data(), wide.size());
}

void PutInteger(Sink &sink, const Spec &spec, va_list &args) {
  // Arguments follow C's default promotions: char and short arrive as int, so they are read as int
  // and then narrowed. For example, "%hhu" of 0x1FF reads 0x1FF and keeps 255.
  bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  std::string format = NarrowHead(spec);
  if (isSigned) {
    long long value;
    switch (spec.size) {
      case Size::kChar: value = static_cast<signed char>(va_arg(args, int)); break;
      case Size::kShort: value = static_cast<short>(va_arg(args, int)); break;
      case Size::kLong: value = va_arg(args, long); break;
      case Size::kLongLong:
      case Size::kInt64: value = va_arg(args, long long); break;
      case Size::kSize: value = static_cast<long long>(va_arg(args, size_t)); break;
      case Size::kMax: value = va_arg(args, intmax_t); break;
      default: value = va_arg(args, int); break;
    }
    // Every value has been widened to long long, so "ll" always stands in for the spec's own size
    // letters: "%I64i" becomes "%lli".
    PutFormatted(sink, (format + "ll" + spec.conversion).c_str(), value);
    return;
  }
  // The unsigned conversions u, x, X and o take the same path with unsigned types.
  unsigned long long value;
  switch (spec.size) {
    case Size::kChar: value = static_cast<unsigned char>(va_arg(args, unsigned)); break;
    case Size::kShort: value = static_cast<unsigned short>(va_arg(args, unsigned)); break;
    case Size::kLong: value = va_arg(args, unsigned long); break;
    case Size::kLongLong:
    case Size::kInt64: value = va_arg(args, unsigned long long); break;
    case Size::kSize: value = va_arg(args, size_t); break;
    case Size::kMax: value = va_arg(args, uintmax_t); break;
    default: value = va_arg(args, unsigned); break;
  }
  PutFormatted(sink, (format + "ll" + spec.conversion).c_str(), value);
}

// Reads "<flags><width>.<precision><size>" after a '%'; answers the
// position of the conversion character.
const char16_t *ReadSpec(const char16_t *p, Spec &spec, va_list &args) {
  while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') spec.flags += char(*p++);
  // A '*' width takes the next int argument. A negative one means left alignment, so -6 gives flag
  // '-' and width 6.
  if (*p == u'*') {
    int width = va_arg(args, int);
    if (width < 0) {
      spec.flags += '-';
      width = -width;
    }
    spec.width = width;
    ++p;
  } else {
    while (*p >= u'0' && *p <= u'9') {
      spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p++ - u'0');
      // The width stops growing at 4096, so an overlong number of digits still yields a bounded
      // format.
      if (spec.width > 4096) spec.width = 4096;
    }
  }
  if (*p == u'.') {
    ++p;
    // A lone '.' means precision 0, and a negative '*' precision counts as no precision (-1).
    spec.precision = 0;
    if (*p == u'*') {
      spec.precision = va_arg(args, int);
      if (spec.precision < 0) spec.precision = -1;
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        spec.precision = spec.precision * 10 + (*p++ - u'0');
        if (spec.precision > 4096) spec.precision = 4096;
      }
    }
  }
  // The three-letter I64 and I32 are tried first, and the doubled hh and ll before their single
  // letters, so "hh" is not read as 'h' followed by an unknown 'h'.
  if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
    spec.size = Size::kInt64;
    p += 3;
  } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
    spec.size = Size::kInt32;
    p += 3;
  } else if (p[0] == u'h' && p[1] == u'h') {
    spec.size = Size::kChar;
    p += 2;
  } else if (p[0] == u'l' && p[1] == u'l') {
    spec.size = Size::kLongLong;
    p += 2;
  } else if (*p == u'h') {
    spec.size = Size::kShort;
    ++p;
  } else if (*p == u'l' || *p == u'w') {
    spec.size = Size::kLong;
    ++p;
  } else if (*p == u'L') {
    spec.size = Size::kLongDouble;
    ++p;
  } else if (*p == u'z') {
    spec.size = Size::kSize;
    ++p;
  } else if (*p == u'j') {
    spec.size = Size::kMax;
    ++p;
  }
  return p;
}

}  // namespace

size_t FormatWideV(char16_t *out, size_t room, const char16_t *format, va_list args) {
  // Without a buffer nothing is written, not even a NUL, and the answer is 0.
  if (!out || room == 0) return 0;
  Sink sink(out, room);
  va_list ap;
  // The helpers advance the list through a reference, so the loop works on its own copy and leaves
  // args as the caller passed it.
  va_copy(ap, args);
  for (const char16_t *p = format; p && *p && !sink.Full();) {
    if (*p != u'%') {
      sink.Put(*p++);
      continue;
    }
    const char16_t *start = p++;
    // "%%" writes one percent sign and consumes no argument.
    if (*p == u'%') {
      sink.Put(u'%');
      ++p;
      continue;
    }
    Spec spec;
    p = ReadSpec(p, spec, ap);
    char16_t c = *p;
    // A format that ends inside a specification copies that part as written, so "tail%" ends in
    // "%".
    if (c == 0) {
      sink.PutUnits(start, size_t(p - start));
      break;
    }
    ++p;
    spec.conversion = char(c);
    switch (c) {
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        PutInteger(sink, spec, ap);
        break;
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
        if (spec.size == Size::kLongDouble) {
          PutFormatted(sink, (NarrowHead(spec) + "L" + spec.conversion).c_str(), va_arg(ap, long double));
        } else {
          PutFormatted(sink, (NarrowHead(spec) + spec.conversion).c_str(), va_arg(ap, double));
        }
        break;
      case u'c': {
        // %c gets an int through promotion and writes its low 16 bits as one unit, padded like
        // text.
        char16_t unit = char16_t(va_arg(ap, int));
        PutText(sink, spec, &unit, 1);
        break;
      }
      case u's':
        // The 'h' size switches %s to narrow UTF-8 input, the same as %S.
        if (spec.size == Size::kShort) {
          PutNarrow(sink, spec, va_arg(ap, const char *));
        } else {
          PutWide(sink, spec, va_arg(ap, const char16_t *));
        }
        break;
      case u'S':
        PutNarrow(sink, spec, va_arg(ap, const char *));
        break;
      case u'p':
        // %p ignores flags, width and precision and uses the C library's pointer text.
        PutFormatted(sink, "%p", va_arg(ap, void *));
        break;
      default:
        // An unknown conversion is copied from the '%' through its letter, as with "%q". Arguments
        // already taken by a '*' before it stay consumed.
        sink.PutUnits(start, size_t(p - start));
        break;
    }
  }
  va_end(ap);
  return sink.Finish();
}

// Variadic front for FormatWideV, with the same cut and count rules.
size_t FormatWide(char16_t *out, size_t room, const char16_t *format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatWideV(out, room, format, args);
  va_end(args);
  return n;
}

}  // namespace qor::util::file::log
