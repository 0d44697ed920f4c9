// The stream fixtures' helpers under the type library tests' names.
#pragma once

#include "testing/support/StreamBytes.h"

namespace vantrix_test {

using suite_testing::Bytes;
using suite_testing::FromHex;
using suite_testing::TakeBytes;

}  // namespace vantrix_test
