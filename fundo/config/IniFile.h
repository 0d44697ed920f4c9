// fundo/config/IniFile.h - one INI file held in memory as sections, entries and the
// lines between them.
//
// The document keeps comment lines, blank lines and lines it does not
// understand, so a file read and written back changes only what was set.
// Long values are split over numbered "<key> LineNNNN" lines and joined again
// on reading. Writing goes through a temporary file beside the target that
// then replaces it, and the document remembers the file's last-write time so
// a caller can tell when another program changed the file.
//
// Every call answers a result code, never an exception: 1 success of a change
// or yes, 0 success of a file operation or no, negative codes below.
#pragma once

#include <cstdint>

#include "fundo/Export.h"

FUNDO_API_BEGIN

struct IniDoc;

enum IniReadFlags : int {
  IniReadKeepEmptyValues = 0x01,
  IniReadStripDoubleQuotes = 0x02,
  IniReadStripSingleQuotes = 0x04,
  IniReadLooseSyntax = 0x08,
  IniReadKeepComments = 0x10,
};

enum IniWriteFlags : int {
  IniWriteUtf8Bom = 0x01,
  IniWriteSafe = 0x02,
  IniWriteNumberedTemp = 0x04,
  IniWriteSpacedEquals = 0x08,
  IniWriteComments = 0x10,
  IniWriteFlushToDisk = 0x20,
};

enum IniResult : int {
  IniErrSeek = -1,
  IniErrLineTooShort = -2,
  IniErrEncoding = -3,
  IniErrNoFileName = -4,
  IniErrTempCreate = -5,
  IniErrEmptyName = -6,
  IniErrNoMemory = -12,
  IniErrCannotWrite = -13,
  IniErrNoFile = -22,
  IniErrWrite = -28,
  IniErrOpenRead = -5001,
  IniErrRead = -5002,
  IniErrTempNamesTaken = -5003,
  IniErrOpenWrite = -5004,
  IniErrSplitChar = -5021,
};

IniDoc *IniDocCreate(int sorted);
void IniDocDestroy(IniDoc *doc);
int IniDocSetReadFlags(IniDoc *doc, int flags);
int IniDocSetWriteOptions(IniDoc *doc, int maxLineLength, unsigned splitChar, int writeFlags);
int IniDocLoad(IniDoc *doc, char const *fileName);
int IniDocSave(IniDoc *doc, char const *fileName);
int IniDocFileChanged(IniDoc *doc);
int IniFileWriteTime(char const *fileName, uint64_t *time);
int IniDocSetValue(IniDoc *doc, char const *section, char const *key, char const *value, int quoted, int escaped);
int IniDocGetValue(IniDoc *doc, char const *section, char const *key, char const **value);
int IniDocHasKey(IniDoc *doc, char const *section, char const *key);
int IniDocHasSection(IniDoc *doc, char const *section);
int IniDocRemoveKey(IniDoc *doc, char const *section, char const *key);
int IniDocRenameSection(IniDoc *doc, char const *section, char const *newName);
int IniDocSectionCount(IniDoc *doc);
int IniDocKeyCount(IniDoc *doc, char const *section);
int IniDocSectionNameAt(IniDoc *doc, int position, char const **name);
int IniDocKeyNameAt(IniDoc *doc, char const *section, int position, char const **name);

// The parser and the writer over callbacks, so neither depends on files.
// A source fills `buffer` with at most `capacity` bytes and answers how many
// (0 at the end of the input, -1 on a read error).
using IniByteSource = int (*)(void *context, char *buffer, int capacity);
// A sink writes one line (without its terminator); 0 or a negative code.
using IniLineSink = int (*)(void *context, char const *text);
int IniDocParse(IniDoc *doc, IniByteSource source, void *context);
int IniDocWrite(IniDoc *doc, IniLineSink sink, void *context);

FUNDO_API_END
