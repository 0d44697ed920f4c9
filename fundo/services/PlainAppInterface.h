// fundo/services/PlainAppInterface.h - an application object that has a name and a
// version word and nothing more to say.
//
// Every other slot gives the neutral answer of a program without the
// graphical environment: texts of release 19.0, no options set, no actions.
// A host derives from it and overrides the slots it has more to say about.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/services/MGAppInterface.h"

class PlainAppInterface : public MGAppInterface {
 public:
  PlainAppInterface(char const *name, uint32_t versionWord) : name_(name), version_(versionWord) {}

  char const *GetAppName() override { return name_; }
  char const *GetProductName() override { return name_; }
  uint32_t GetVersion() override { return version_; }
  uint32_t GetBuildVersion() override { return version_; }
  char const *GetVersionText() override { return "19.0"; }
  char const *GetBuildVersionText() override { return "19.0"; }
  char const *GetYearText() override { return "20XX"; }
  char const *GetYearReleaseText() override { return "20XX RX"; }
  char const *AppQuery9() override { return GetConfigName(); }
  char const *GetConfigName() override { return name_; }
  char const *AppQuery11() override { return ""; }
  int32_t AppQuery12() override { return 1; }
  int32_t AppQuery13() override { return 0; }
  int32_t AppQuery14() override { return 0; }
  int32_t AppQuery15() override { return 0; }
  int32_t AppQuery16() override { return 0; }
  int32_t AppQuery17() override { return 0; }
  // Copies nothing: a host that hands out texts this way overrides it.
  FUNDO_NODISCARD MgErr AppCopyPStr(int32_t, unsigned char *, unsigned char const *) override { return mgNoErr; }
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
  int32_t AppQuery29() override { return 0; }

 protected:
  void SetVersionWord(uint32_t versionWord) { version_ = versionWord; }

 private:
  char const *name_;
  uint32_t version_;
};
