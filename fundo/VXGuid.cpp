// The shared null class identifier.
#include "fundo/VXGuid.h"

VXGuidType const &NullVXGuid() {
  static VXGuidType const null;
  return null;
}
