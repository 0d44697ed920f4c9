// A plain application object for tests: a name and a version word, every
// other slot answering a neutral value. Slot 29 answers 29 so a test can see
// that calls land on the slot it meant.
#pragma once

#include <cstdint>

#include "fundo/MGAppInterface.h"

class TestApp : public MGAppInterface {
 public:
  explicit TestApp(const char *name = "test", uint32_t build = 0x19008000u)
      : name_(name), build_(build) {}
  char const *GetAppName() override { return name_; }
  char const *GetProductName() override { return name_; }
  uint32_t GetVersion() override { return build_; }
  uint32_t GetBuildVersion() override { return build_; }
  char const *GetVersionText() override { return "19.0"; }
  char const *GetBuildVersionText() override { return "19.0"; }
  char const *GetYearText() override { return "20XX"; }
  char const *GetYearReleaseText() override { return "20XX RX"; }
  char const *AppQuery9() override { return name_; }
  char const *GetConfigName() override { return name_; }
  char const *AppQuery11() override { return ""; }
  int32_t AppQuery12() override { return 1; }
  int32_t AppQuery13() override { return 0; }
  int32_t AppQuery14() override { return 0; }
  int32_t AppQuery15() override { return 0; }
  int32_t AppQuery16() override { return 0; }
  int32_t AppQuery17() override { return 0; }
  MgErr AppCopyPStr(int32_t, unsigned char *, unsigned char const *) override { return 0; }
  char const *AppQuery19() override { return "N/A"; }
  void AppAction20() override {}
  int32_t AppQuery21() override { return 0; }
  int32_t AppCall22(int32_t) override { return 0; }
  int32_t AppQuery23() override { return 0; }
  int32_t AppQuery24() override { return 0; }
  void AppAction25() override {}
  int32_t AppQuery26() override { return 0; }
  int32_t AppCall27(int32_t, int32_t, int32_t) override { return 0; }
  int32_t AppCall28(int32_t, int32_t, int32_t) override { return 0; }
  int32_t AppQuery29() override { return 29; }

  // Tests move the application to another release branch.
  void SetVersion(uint32_t build) { build_ = build; }

 private:
  const char *name_;
  uint32_t build_;
};
