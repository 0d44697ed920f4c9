// Decoding a sequence of fixed-size elements (shorts, longs, floats,
// doubles, enums) from a peer's bytes: the count the peer announces is
// checked against the bytes the message still holds before a buffer exists.
// omniORB 4.2.5 makes that check, but multiplies element size and count in
// 32 bits: 2^31 shorts, 2^30 longs or 2^29 doubles pass as 0 bytes, and the
// ORB then asks for a 4 GiB buffer and overflows the int byte count it hands
// the stream. The specialisations here keep the ORB's decoding as it is and
// refuse such counts first, so its check sees the true product.
//
// An explicit specialisation counts only where it is declared before the
// template is used, so the ods_idl target forces this header into every
// translation unit that sees the stubs (its own and its users'). Sequences
// of enums need the enum's declaration, which only ods.hh makes; they are
// specialised in odsStubs.cpp, the one place that decodes them.
#pragma once

#include <cstdint>
#include <limits>

#include <omniORB4/CORBA.h>

namespace ods_idl {

// The ORB's own decoding of an unbounded fixed-size element sequence, with
// the byte size bounded in 64 bits before the ORB's 32-bit check.
template <int elmSize, int elmAlignment, class Sequence>
inline void ReadFixedSizeSequence(Sequence &seq, cdrStream &s) {
  static_assert(elmSize == 2 || elmSize == 4 || elmSize == 8, "element sizes the byte swap knows");
  _CORBA_ULong l;
  l <<= s;
  // The stream takes the byte count as an int; a larger one never fits a
  // message, and below it the ORB's product no longer wraps.
  const uint64_t bytes = uint64_t(l) * elmSize;
  if (bytes > uint64_t(std::numeric_limits<int>::max()) || !s.checkInputOverrun(elmSize, l)) {
    _CORBA_marshal_sequence_range_check_error(s);  // throws MARSHAL
  }
  seq.length(l);
  if (l == 0) return;
  s.get_octet_array(reinterpret_cast<_CORBA_Octet *>(seq.NP_data()), int(bytes), omni::alignment_t(elmAlignment));
  if (!s.unmarshal_byte_swap() || elmAlignment == 1) return;
  if constexpr (elmSize == 2) {
    auto *data = reinterpret_cast<_CORBA_UShort *>(seq.NP_data());
    for (_CORBA_ULong i = 0; i < l; ++i) data[i] = cdrStream::byteSwap(data[i]);
  } else if constexpr (elmSize == 4) {
    auto *data = reinterpret_cast<_CORBA_ULong *>(seq.NP_data());
    for (_CORBA_ULong i = 0; i < l; ++i) data[i] = cdrStream::byteSwap(data[i]);
  } else {
    auto *data = reinterpret_cast<_CORBA_ULongLong *>(seq.NP_data());
    for (_CORBA_ULong i = 0; i < l; ++i) data[i] = cdrStream::byteSwap(data[i]);
  }
}

}  // namespace ods_idl

// The specialisation for one element type; at global scope, where the
// ORB's template lives.
#define ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(T, elmSize, elmAlignment)                                     \
  template <>                                                                                             \
  inline void _CORBA_Unbounded_Sequence_w_FixSizeElement<T, elmSize, elmAlignment>::operator<<=(cdrStream &s) { \
    ods_idl::ReadFixedSizeSequence<elmSize, elmAlignment>(*this, s);                                      \
  }

// Every basic type the ORB decodes this way (the stubs use Short, Long,
// Float and Double; the others cost nothing and keep the ORB's own
// sequences of them bounded alike).
ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(CORBA::Short, 2, 2)
ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(CORBA::UShort, 2, 2)
ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(CORBA::Long, 4, 4)
ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(CORBA::ULong, 4, 4)
ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(CORBA::Float, 4, 4)
ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(CORBA::Double, 8, 8)
ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(CORBA::LongLong, 8, 8)
ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(CORBA::ULongLong, 8, 8)
