// qor/kelp/Checks.cpp - the throw sites of the checked casts and size arithmetic.
#include "qor/kelp/Exception.h"
#include "qor/kelp/NumericCast.h"
#include "qor/kelp/SafeInteger.h"

namespace qor::kelp::detail {
namespace {
constexpr const char *kNumericCastFile = "qor/kelp/NumericCast";
constexpr const char *kSafeIntegerFile = "qor/kelp/SafeInteger";
}  // namespace

void ThrowNumericCast() { Throw<exception::OutOfRange>(kNumericCastFile, 67); }
void ThrowSafeAdd() { Throw<exception::OutOfRange>(kSafeIntegerFile, 125); }
void ThrowSafeMultiply() { Throw<exception::OutOfRange>(kSafeIntegerFile, 163); }
void ThrowSafeDouble() { Throw<exception::OutOfRange>(kSafeIntegerFile, 194); }

}  // namespace qor::kelp::detail
