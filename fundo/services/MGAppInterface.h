// fundo/services/MGAppInterface.h - what the core runtime asks the host program about itself.
//
// The host registers one application object at start-up (MGSetApp) and keeps
// it alive while the runtime runs. Code outside the core runtime calls the
// operations by slot position, so their order below is fixed: the destructor
// is slot 0, GetAppName slot 1, ... AppQuery29 slot 29.
//
// Also here: the program's own file and base name, splitting a command line
// into an argument vector, and the preference-file argument.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class MGAppInterface {
 public:
  virtual ~MGAppInterface() = default;                                       // 0
  virtual char const *GetAppName() = 0;                                      // 1
  virtual char const *GetProductName() = 0;                                  // 2
  // Version word: major as two decimal digits in bits 24-31, minor in
  // 20-23, stage in 12-15, build in 0-11 (0x19008000 is 19.0, stage 8).
  virtual uint32_t GetVersion() = 0;                                         // 3
  virtual uint32_t GetBuildVersion() = 0;                                    // 4
  virtual char const *GetVersionText() = 0;                                  // 5
  virtual char const *GetBuildVersionText() = 0;                             // 6
  virtual char const *GetYearText() = 0;                                     // 7
  virtual char const *GetYearReleaseText() = 0;                              // 8
  virtual char const *AppQuery9() = 0;                                       // 9
  virtual char const *GetConfigName() = 0;                                   // 10
  virtual char const *AppQuery11() = 0;                                      // 11
  virtual int32_t AppQuery12() = 0;                                          // 12
  virtual int32_t AppQuery13() = 0;                                          // 13
  virtual int32_t AppQuery14() = 0;                                          // 14
  virtual int32_t AppQuery15() = 0;                                          // 15
  virtual int32_t AppQuery16() = 0;                                          // 16
  virtual int32_t AppQuery17() = 0;                                          // 17
  FUNDO_NODISCARD virtual MgErr AppCopyPStr(int32_t unused, unsigned char *destination,
                            unsigned char const *source) = 0;                // 18
  virtual char const *AppQuery19() = 0;                                      // 19
  virtual void AppAction20() = 0;                                            // 20
  virtual int32_t AppQuery21() = 0;                                          // 21
  virtual int32_t AppCall22(int32_t argument) = 0;                           // 22
  virtual int32_t AppQuery23() = 0;                                          // 23
  virtual int32_t AppQuery24() = 0;                                          // 24
  virtual void AppAction25() = 0;                                            // 25
  virtual int32_t AppQuery26() = 0;                                          // 26
  virtual int32_t AppCall27(int32_t a, int32_t b, int32_t c) = 0;            // 27
  virtual int32_t AppCall28(int32_t a, int32_t b, int32_t c) = 0;            // 28
  virtual int32_t AppQuery29() = 0;                                          // 29
};

// The registered application object; NULL before registration.
MGAppInterface *MGApp();
// Registers the object (a second call replaces it; NULL clears it).
void MGSetApp(MGAppInterface *app);

// A loaded module; NULL stands for the program's own file.
using MGModule = void *;

// The module whose file MGModuleName describes: NULL, the program itself.
MGModule MGModuleHandle();

// Writes the program's base name (file name without folder and without its
// four-character extension) into `out`, which holds at least 260 bytes.
// Only the program's own file (module NULL) is known here; any other module
// gives an empty name and the "failed to get module filename" message.
void MGModuleName(MGModule module, char *out);
// The text part of MGModuleName: `fileName` less its last four characters,
// less everything up to the last '\' or '/'. A file name of 6 characters or
// fewer gives "". `out` must hold strlen(fileName) + 1 bytes.
void MGModuleBaseName(char const *fileName, char *out);
// The module's full file name into `buffer` (size bytes); answers its length,
// 0 on failure (the name does not fit, or an unknown module).
uint32_t GetModuleFilePath(MGModule module, char *buffer, uint32_t size);

// Splits `commandLine` into an argument vector whose entry 0 is
// `programName`. The vector and the split copy are one malloc block; free it
// with FreeCommandLine. There is no terminating NULL entry.
void SplitCommandLine(char const *commandLine, char const *programName, int32_t *argc,
                      char ***argv);
void FreeCommandLine(int32_t argc, char **argv);

// The preference file named on the command line: a preset name when one is
// set, else the argument after the last "-pref" before the first "--" of the
// stored argument list; NULL when there is none.
char const *UserCommandLineGetPref();
// The runtime settings UserCommandLineGetPref reads. The host sets them; the
// arguments and the name must stay alive while they are set.
void MGSetStoredCommandLine(int32_t argc, char const *const *argv);
void MGSetPresetPrefFile(char const *name);

FUNDO_API_END
