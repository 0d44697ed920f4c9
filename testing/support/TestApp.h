// A plain application object for tests: a name and a version word, every
// other slot answering a neutral value. Slot 29 answers 29 so a test can see
// that calls land on the slot it meant.
#pragma once

#include <cstdint>

#include "fundo/services/PlainAppInterface.h"

class TestApp : public PlainAppInterface {
 public:
  explicit TestApp(const char *name = "test", uint32_t build = 0x19008000u) : PlainAppInterface(name, build) {}
  int32_t AppQuery29() override { return 29; }

  // Tests move the application to another release branch.
  void SetVersion(uint32_t build) { SetVersionWord(build); }
};
