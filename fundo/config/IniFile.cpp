// fundo/config/IniFile.cpp - the INI document: reading, joining, writing, saving.
#include "fundo/config/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "oslayer/inifile.h"

namespace {

// The number of bytes LineReader asks the source for in each read.
constexpr int kReadBlock = 2084;
// Numbered temporary names run from ini$$0.TMP to ini$$999.TMP before IniDocSave gives up.
constexpr int kMaxTempNumber = 1000;
// A continuation run whose base name is longer than this is left as separate numbered keys.
constexpr size_t kMaxBaseName = 255;

// A line the parser did not understand, kept verbatim with its 1-based line number so it can be
// written back in place.
struct IniCommentLine {
  std::string text;
  int line;
};
using Comments = std::vector<IniCommentLine>;

// quote is the character stripped on read, or '"' set by IniDocSetValue; 0 means none, and it is
// written back around the value. line stays -1 for entries created in memory.
struct IniEntry {
  std::string key;
  std::string value;
  char quote = 0;
  Comments comments;
  int line = -1;
};

// line is -1 for sections created in memory and for the implicit "(null)" section. IniDocWrite
// uses this to decide where blank lines go.
struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;
  Comments comments;
  int line = -1;
};

std::string Trim(std::string const &s) { return std::string(oslayer::ini::trim(std::string_view(s))); }

// Section names and keys: bytes upper-cased, outer white space ignored.
int CompareNames(std::string const &a, std::string const &b) {
  std::string x = Trim(a), y = Trim(b);
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    int cx = std::toupper(static_cast<unsigned char>(x[i]));
    int cy = std::toupper(static_cast<unsigned char>(y[i]));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

bool SameName(std::string const &a, std::string const &b) { return CompareNames(a, b) == 0; }

// The continuation number of "<base> LineNNNN", or -1.
long ContinuationNumber(std::string const &key, size_t *baseLength) {
  size_t at = key.find(" Line");
  if (at == std::string::npos) return -1;
  size_t digits = at + 5;
  if (digits >= key.size()) return -1;
  long n = 0;
  for (size_t i = digits; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return -1;
    // Stops before n * 10 + digit would pass INT_MAX, so a long digit string gives -1 instead of
    // overflowing.
    if (n > (INT_MAX - (key[i] - '0')) / 10) return -1;
    n = n * 10 + (key[i] - '0');
  }
  if (baseLength) *baseLength = at;
  return n;
}

// 11644473600 is the number of seconds between 1601 and 1970. Nanoseconds are divided by 100 to
// give ticks. The value is only compared for equality by IniDocFileChanged.
uint64_t FileTimeOf(struct stat const &st) {
  // 100-nanosecond ticks since 1601, as the design's file times count.
  constexpr uint64_t kEpochDifference = 11644473600ull;
  return (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDifference) * 10000000ull +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

}  // namespace

// When sorted is nonzero, sections and entries are kept in CompareNames order and found by binary
// search. Otherwise they stay in file order and are searched linearly.
struct IniDoc {
  std::vector<IniSection> sections;
  Comments trailing;
  int current = -1;  // index of the section found last
  int sorted = 0;
  int readFlags = IniReadStripDoubleQuotes;
  int maxLineLength = 80;
  unsigned splitChar = 0;
  int writeFlags = IniWriteSafe | IniWriteNumberedTemp | IniWriteSpacedEquals;
  std::string fileName;
  uint64_t fileTime = 0;

  // Tries the cached index first, then searches and caches the hit. The returned pointer is valid
  // only until the sections vector next changes.
  IniSection *Find(std::string const &name) {
    if (current >= 0 && static_cast<size_t>(current) < sections.size() && SameName(sections[current].name, name))
      return &sections[current];
    if (sorted) {
      auto it = std::lower_bound(sections.begin(), sections.end(), name,
                                 [](IniSection const &s, std::string const &n) { return CompareNames(s.name, n) < 0; });
      if (it != sections.end() && SameName(it->name, name)) {
        current = static_cast<int>(it - sections.begin());
        return &*it;
      }
      return nullptr;
    }
    for (size_t i = 0; i < sections.size(); ++i) {
      if (SameName(sections[i].name, name)) {
        current = static_cast<int>(i);
        return &sections[i];
      }
    }
    return nullptr;
  }

  // Does not check for an existing name; callers call Find first. It resets current because an
  // insert shifts the indices. upper_bound puts a new section after any equal names.
  IniSection &Append(std::string const &name, int line) {
    IniSection section;
    section.name = Trim(name);
    section.line = line;
    if (sorted) {
      auto it = std::upper_bound(sections.begin(), sections.end(), section.name,
                                 [](std::string const &n, IniSection const &s) { return CompareNames(n, s.name) < 0; });
      current = -1;
      return *sections.insert(it, std::move(section));
    }
    sections.push_back(std::move(section));
    current = -1;
    return sections.back();
  }
};

namespace {

// Same search rules as IniDoc::Find, applied to one section's entries and without a cache.
IniEntry *FindEntry(IniSection &section, std::string const &key, int sorted) {
  if (sorted) {
    auto it = std::lower_bound(section.entries.begin(), section.entries.end(), key,
                               [](IniEntry const &e, std::string const &k) { return CompareNames(e.key, k) < 0; });
    return it != section.entries.end() && SameName(it->key, key) ? &*it : nullptr;
  }
  for (IniEntry &e : section.entries)
    if (SameName(e.key, key)) return &e;
  return nullptr;
}

// In a sorted document the entry is inserted after equal keys; otherwise it is appended. The
// returned reference is invalidated by the next insert.
IniEntry &AppendEntry(IniSection &section, IniEntry entry, int sorted) {
  if (sorted) {
    auto it = std::upper_bound(section.entries.begin(), section.entries.end(), entry.key,
                               [](std::string const &k, IniEntry const &e) { return CompareNames(k, e.key) < 0; });
    return *section.entries.insert(it, std::move(entry));
  }
  section.entries.push_back(std::move(entry));
  return section.entries.back();
}

// Runs of "<base> Line0001", "<base> LineNNNN"... become one entry.
void JoinContinuations(IniSection &section) {
  auto &entries = section.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t baseLength = 0;
    if (ContinuationNumber(entries[i].key, &baseLength) != 1) continue;
    if (baseLength > kMaxBaseName) continue;  // kept as it was read
    size_t end = i + 1;
    while (end < entries.size()) {
      long n = ContinuationNumber(entries[end].key, nullptr);
      if (n < 0 || n == 1) break;
      ++end;
    }
    std::string value = entries[i].value;
    for (size_t j = i + 1; j < end; ++j) value += entries[j].value;
    entries[i].key.resize(baseLength);
    entries[i].value = std::move(value);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i + 1), entries.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

// Pulls blocks from the source callback and splits them into lines ending at CR, LF or NUL;
// terminators are never part of a line.
class LineReader {
 public:
  LineReader(IniByteSource source, void *context) : source_(source), context_(context) {}

  // 1 a line, 0 the end, IniErrRead on a read error.
  int Next(std::string &line) {
    line.clear();
    bool firstByte = true;
    for (;;) {
      if (at_ == size_) {
        // A final line with no terminator is still returned as a line.
        if (ended_) return line.empty() ? 0 : 1;
        int n = source_(context_, block_, kReadBlock);
        if (n < 0) return IniErrRead;
        if (n == 0) {
          ended_ = true;
          return line.empty() ? 0 : 1;
        }
        at_ = 0;
        size_ = n;
      }
      char c = block_[at_++];
      bool terminator = c == '\r' || c == '\n' || c == '\0';
      // Example: a\r\n\r\nb yields "a", "" and "b". The LF after each CR is skipped, so only the
      // second CR produces the empty line.
      if (firstByte && terminator && c != previousTerminator_) {
        // The second byte of CR LF or LF CR.
        firstByte = false;
        continue;
      }
      firstByte = false;
      if (terminator) {
        previousTerminator_ = c;
        return 1;
      }
      line += c;
    }
  }

 private:
  IniByteSource source_;
  void *context_;
  char block_[kReadBlock];
  int at_ = 0;
  int size_ = 0;
  bool ended_ = false;
  char previousTerminator_ = '\0';
};

struct FileSource {
  FILE *file;
};

// Returns -1 only when nothing was read and the stream has an error flag set. Short reads are
// passed on as they are.
int ReadFromFile(void *context, char *buffer, int capacity) {
  auto *source = static_cast<FileSource *>(context);
  size_t n = std::fread(buffer, 1, static_cast<size_t>(capacity), source->file);
  if (n == 0 && std::ferror(source->file)) return -1;
  return static_cast<int>(n);
}

struct FileSink {
  FILE *file;
};

int WriteToFile(void *context, char const *text) {
  auto *sink = static_cast<FileSink *>(context);
  // A line feed inside a text also goes out as CR LF.
  for (char const *p = text; *p; ++p) {
    if (*p == '\n') {
      if (std::fputs("\r\n", sink->file) < 0) return IniErrWrite;
    } else if (std::fputc(*p, sink->file) == EOF) {
      return IniErrWrite;
    }
  }
  // Every line, including an empty one, ends with CR LF.
  return std::fputs("\r\n", sink->file) < 0 ? IniErrWrite : 0;
}

int WriteLine(IniLineSink sink, void *context, std::string const &text) { return sink(context, text.c_str()); }

int WriteComments(IniLineSink sink, void *context, Comments const &comments) {
  for (IniCommentLine const &c : comments)
    if (int r = WriteLine(sink, context, c.text); r < 0) return r;
  return 0;
}

// A value that does not fit in maxLineLength is split into numbered pieces. 12 is the length of "
// Line", four digits and " = ". Example: limit 80, key "Path", quoted: piece = 80 - 4 - 12 - 2 =
// 62, so 150 characters go out as Line0001 to Line0003 holding 62, 62 and 26 characters.
int WriteEntry(IniDoc const &doc, IniLineSink sink, void *context, IniEntry const &entry) {
  std::string const separator = (doc.writeFlags & IniWriteSpacedEquals) ? " = " : "=";
  char q = entry.quote;
  std::string quote = q ? std::string(1, q) : std::string();
  long full = static_cast<long>(entry.key.size() + entry.value.size() + separator.size()) + (q ? 2 : 0);
  // maxLineLength -1 disables splitting.
  if (doc.maxLineLength == -1 || full <= doc.maxLineLength)
    return WriteLine(sink, context, entry.key + separator + quote + entry.value + quote);

  long piece = static_cast<long>(doc.maxLineLength) - static_cast<long>(entry.key.size()) - 12 - (q ? 2 : 0);
  // If the key alone leaves no room for any value character, nothing is written.
  if (piece <= 0) return IniErrLineTooShort;
  size_t at = 0;
  int n = 1;
  do {
    size_t remaining = entry.value.size() - at;
    size_t take = remaining;
    if (remaining >= static_cast<size_t>(piece)) {
      take = static_cast<size_t>(piece);
      if (doc.splitChar) {
        // With a split character set, the piece ends just after its last occurrence inside the
        // window. If there is none, the full window is taken.
        size_t last = entry.value.rfind(static_cast<char>(doc.splitChar), at + take - 1);
        if (last != std::string::npos && last >= at) take = last - at + 1;
      }
    }
    char number[16];
    // After 9999 the number grows to five digits, which ContinuationNumber still reads.
    std::snprintf(number, sizeof number, "%04d", n);
    int r = WriteLine(sink, context, entry.key + " Line" + number + separator + quote + entry.value.substr(at, take) + quote);
    if (r < 0) return r;
    at += take;
    ++n;
  } while (at < entry.value.size());
  return 0;
}

// The result of unlink is ignored.
void DeleteFile(std::string const &name) { ::unlink(name.c_str()); }

// "C:\dir\app.ini" → "C:\dir\app.TMP"; a bare "app.ini" → "app.ini.TMP".
std::string TempNameFor(std::string const &target) {
  size_t slash = target.find_last_of("\\/");
  if (slash != std::string::npos) {
    size_t lastDot = target.rfind('.');
    if (lastDot != std::string::npos && lastDot > slash) {
      if (target.compare(lastDot + 1, std::string::npos, "TMP") == 0) return target + ".TMP";
      return target.substr(0, lastDot + 1) + "TMP";
    }
  }
  return target + ".TMP";
}

}  // namespace

// Returns nullptr if allocation fails.
IniDoc *IniDocCreate(int sorted) {
  auto *doc = new (std::nothrow) IniDoc;
  if (doc) doc->sorted = sorted;
  return doc;
}

void IniDocDestroy(IniDoc *doc) { delete doc; }

// Returns 1, the success value of the setters.
int IniDocSetReadFlags(IniDoc *doc, int flags) {
  doc->readFlags = flags;
  return 1;
}

// The split character must be a 7-bit value; nothing changes if it is refused.
int IniDocSetWriteOptions(IniDoc *doc, int maxLineLength, unsigned splitChar, int writeFlags) {
  if (splitChar >= 128) return IniErrSplitChar;
  doc->maxLineLength = maxLineLength;
  doc->splitChar = splitChar;
  doc->writeFlags = writeFlags;
  return 1;
}

// Replaces the whole document. The result is 0 at the end of input or the negative read error. On
// a read error, the lines read so far stay in the document and are still joined and sorted.
int IniDocParse(IniDoc *doc, IniByteSource source, void *context) {
  try {
    doc->sections.clear();
    doc->trailing.clear();
    doc->current = -1;
    // Sorted documents never keep comment lines, since entries there are moved out of file order.
    bool keepComments = !doc->sorted && (doc->readFlags & IniReadKeepComments);
    bool loose = doc->readFlags & IniReadLooseSyntax;
    const oslayer::ini::Grammar grammar{.colonSeparates = loose};
    Comments pending;
    int currentSection = -1;
    int lineNumber = 0;
    LineReader reader(source, context);
    std::string raw;
    int result = 0;
    for (;;) {
      int got = reader.Next(raw);
      if (got < 0) {
        result = got;
        break;
      }
      if (got == 0) break;
      ++lineNumber;
      const oslayer::ini::Line<char> line = oslayer::ini::parseLine(std::string_view(raw), grammar);
      bool understood = false;

      // A repeated header merges into the first section of that name. Its comments and line number
      // are taken from the later header.
      if (line.kind == oslayer::ini::LineKind::Section && !line.name.empty()) {
        understood = true;
        const std::string name(line.name);
        IniSection *section = doc->Find(name);
        if (!section) section = &doc->Append(name, lineNumber);
        section->comments = keepComments ? std::move(pending) : Comments();
        pending.clear();
        section->line = lineNumber;
        currentSection = static_cast<int>(section - doc->sections.data());
      } else if (line.kind == oslayer::ini::LineKind::Entry && !line.key.empty() &&
                 (!line.value.empty() || (doc->readFlags & IniReadKeepEmptyValues))) {
        understood = true;
        // In loose syntax, entries before any header go into an implicit "(null)" section.
        // Otherwise they are dropped, and they are not kept as comments either.
        if (currentSection < 0 && loose) {
          IniSection *implicit = doc->Find("(null)");
          if (!implicit) implicit = &doc->Append("(null)", -1);
          currentSection = static_cast<int>(implicit - doc->sections.data());
        }
        if (currentSection >= 0) {
          const std::string key(line.key);
          std::string_view value = line.value;
          const char quote = oslayer::ini::surroundingQuote(value, (doc->readFlags & IniReadStripDoubleQuotes) != 0,
                                                            (doc->readFlags & IniReadStripSingleQuotes) != 0);
          if (quote) value = value.substr(1, value.size() - 2);
          IniSection &section = doc->sections[static_cast<size_t>(currentSection)];
          // A repeated key keeps its first position and takes the later value, quote and comments.
          IniEntry *entry = FindEntry(section, key, doc->sorted);
          if (!entry) {
            IniEntry fresh;
            fresh.key = key;
            entry = &AppendEntry(section, std::move(fresh), doc->sorted);
          }
          entry->value = std::string(value);
          entry->quote = quote;
          entry->comments = keepComments ? std::move(pending) : Comments();
          pending.clear();
          entry->line = lineNumber;
        }
      }
      if (!understood && keepComments) pending.push_back({raw, lineNumber});
    }
    // Comment lines after the last entry are kept as the document's trailing lines.
    doc->trailing = std::move(pending);
    // Joining needs file order, so it runs before sorting. It can shorten keys ("P Line0001"
    // becomes "P"), which is why sorted sections are re-sorted after it.
    for (IniSection &section : doc->sections) JoinContinuations(section);
    if (doc->sorted)
      for (IniSection &section : doc->sections)
        std::stable_sort(section.entries.begin(), section.entries.end(),
                         [](IniEntry const &a, IniEntry const &b) { return CompareNames(a.key, b.key) < 0; });
    doc->current = -1;
    return result;
  } catch (std::bad_alloc const &) {
    doc->current = -1;
    return IniErrNoMemory;
  }
}

// Writes sections in vector order. A "(null)" section is written without a header line. Comment
// lines are written only with IniWriteComments.
int IniDocWrite(IniDoc *doc, IniLineSink sink, void *context) {
  try {
    bool comments = doc->writeFlags & IniWriteComments;
    int previousLine = -1;
    for (size_t k = 0; k < doc->sections.size(); ++k) {
      IniSection const &section = doc->sections[k];
      // With comments on, a section created in memory that follows a section read from the file
      // gets a blank line before it.
      if (comments && section.line == -1 && k > 0 && previousLine >= 0)
        if (int r = WriteLine(sink, context, ""); r < 0) return r;
      bool implicit = section.name == "(null)";
      if (!implicit) {
        if (comments)
          if (int r = WriteComments(sink, context, section.comments); r < 0) return r;
        if (int r = WriteLine(sink, context, "[" + section.name + "]"); r < 0) return r;
      }
      for (IniEntry const &entry : section.entries) {
        if (comments)
          if (int r = WriteComments(sink, context, entry.comments); r < 0) return r;
        if (int r = WriteEntry(*doc, sink, context, entry); r < 0) return r;
      }
      // Without comments, every section is followed by a blank line. With comments, only sections
      // created in memory get one, and not the implicit section.
      if (!comments || (section.line == -1 && !implicit))
        if (int r = WriteLine(sink, context, ""); r < 0) return r;
      previousLine = section.line;
    }
    if (comments)
      if (int r = WriteComments(sink, context, doc->trailing); r < 0) return r;
    return 0;
  } catch (std::bad_alloc const &) {
    return IniErrNoMemory;
  }
}

// Fails with IniErrNoFileName for a null or empty name, and IniErrNoFile when stat fails.
int IniFileWriteTime(char const *fileName, uint64_t *time) {
  if (!fileName || !*fileName) return IniErrNoFileName;
  struct stat st {};
  if (::stat(fileName, &st) != 0) return IniErrNoFile;
  if (time) *time = FileTimeOf(st);
  return 0;
}

// A file that stat cannot find gives IniErrNoFile. One that exists but cannot be opened gives
// IniErrOpenRead.
int IniDocLoad(IniDoc *doc, char const *fileName) {
  if (!fileName) return IniErrNoFile;
  FILE *file = std::fopen(fileName, "rb");
  if (!file) {
    struct stat st {};
    return ::stat(fileName, &st) != 0 ? IniErrNoFile : IniErrOpenRead;
  }
  uint64_t time = 0;
  struct stat st {};
  // The time is taken from the open file before parsing. If fstat fails it stays 0.
  if (::fstat(fileno(file), &st) == 0) time = FileTimeOf(st);

  unsigned char mark[4];
  size_t n = std::fread(mark, 1, 4, file);
  long skip = 0;
  // UTF-32 and UTF-16 byte-order marks are refused. A UTF-8 mark is skipped.
  if (n == 4 && ((mark[0] == 0xFF && mark[1] == 0xFE && mark[2] == 0 && mark[3] == 0) ||
                 (mark[0] == 0 && mark[1] == 0 && mark[2] == 0xFE && mark[3] == 0xFF))) {
    std::fclose(file);
    return IniErrEncoding;
  }
  if (n >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
    skip = 3;
  } else if (n >= 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
    std::fclose(file);
    return IniErrEncoding;
  }
  // Four bytes were read to test the mark, so the stream is moved back to 0, or to 3 past a UTF-8
  // mark.
  if (std::fseek(file, skip, SEEK_SET) != 0) {
    std::fclose(file);
    return IniErrSeek;
  }
  FileSource source{file};
  int result = IniDocParse(doc, ReadFromFile, &source);
  // On a parse error the document has already been replaced, but fileName and fileTime keep their
  // earlier values.
  if (result >= 0) {
    try {
      doc->fileName = fileName;
      doc->fileTime = time;
    } catch (std::bad_alloc const &) {
      result = IniErrNoMemory;
    }
  }
  std::fclose(file);
  return result;
}

// In safe mode the text is written to a temporary file in the target's folder and then renamed
// over the target. The old file stays intact until the write has fully succeeded.
int IniDocSave(IniDoc *doc, char const *fileName) {
  if (!fileName || !*fileName) return IniErrNoFile;
  try {
    std::string target = fileName;
    bool safe = doc->writeFlags & IniWriteSafe;
    std::string output = target;
    if (safe) {
      struct stat st {};
      // Checks that the target can be written: a missing target is created exclusively and removed
      // again, and an existing one must open read-write.
      if (::stat(target.c_str(), &st) != 0) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return IniErrCannotWrite;
        ::close(fd);
        ::unlink(target.c_str());
      } else {
        int fd = ::open(target.c_str(), O_RDWR);
        if (fd < 0) return IniErrCannotWrite;
        ::close(fd);
      }
      if (doc->writeFlags & IniWriteNumberedTemp) {
        size_t slash = target.find_last_of("\\/");
        std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        bool made = false;
        for (int number = 0; number < kMaxTempNumber && !made; ++number) {
          char name[32];
          std::snprintf(name, sizeof name, "ini$$%d.%s", number, "TMP");
          std::string candidate = folder + name;
          // O_EXCL claims the name. The empty file is left for fopen "wb" to reuse, and a name
          // that already exists moves on to the next number.
          int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
          if (fd >= 0) {
            ::close(fd);
            output = candidate;
            made = true;
          } else if (errno != EEXIST) {
            return IniErrTempCreate;
          }
        }
        if (!made) return IniErrTempNamesTaken;
      } else {
        output = TempNameFor(target);
      }
    }
    FILE *file = std::fopen(output.c_str(), "wb");
    if (!file) {
      if (safe && output != target) DeleteFile(output);
      return IniErrOpenWrite;
    }
    int result = 0;
    if (doc->writeFlags & IniWriteUtf8Bom) result = std::fwrite("\xEF\xBB\xBF", 1, 3, file) == 3 ? 0 : IniErrWrite;
    FileSink sink{file};
    if (result == 0) result = IniDocWrite(doc, WriteToFile, &sink);
    if (result == 0 && std::fflush(file) != 0) result = IniErrWrite;
    // fsync is done only when asked; otherwise data may still be in operating-system buffers at
    // rename time.
    if (result == 0 && (doc->writeFlags & IniWriteFlushToDisk) && ::fsync(fileno(file)) != 0) result = IniErrWrite;
    // A failed close also counts as a write error.
    if (std::fclose(file) != 0 && result == 0) result = IniErrWrite;
    if (result != 0) {
      DeleteFile(output);
      return result;
    }
    // rename replaces an existing target.
    if (safe && ::rename(output.c_str(), target.c_str()) != 0) {
      DeleteFile(output);
      return IniErrCannotWrite;
    }
    uint64_t time = 0;
    // If stat fails here, fileTime is recorded as 0.
    IniFileWriteTime(target.c_str(), &time);
    doc->fileName = target;
    doc->fileTime = time;
    return 0;
  } catch (std::bad_alloc const &) {
    return IniErrNoMemory;
  }
}

// Returns 1 if the file's time differs from the one recorded at load or save, 0 if it is the same,
// and a negative error if there is no recorded name or the file cannot be found.
int IniDocFileChanged(IniDoc *doc) {
  if (doc->fileName.empty()) return IniErrNoFileName;
  uint64_t now = 0;
  if (IniFileWriteTime(doc->fileName.c_str(), &now) != 0) return IniErrNoFile;
  return now != doc->fileTime ? 1 : 0;
}

namespace {

// Example: a tab becomes \t and byte 0x01 becomes \x01. Bytes from 0x80 up pass through unchanged.
std::string Escape(std::string const &value) {
  std::string out;
  for (unsigned char c : value) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace

// The value is escaped first and trimmed after, so outer spaces are removed but an escaped tab
// survives as \t. Returns 1 on success.
int IniDocSetValue(IniDoc *doc, char const *section, char const *key, char const *value, int quoted, int escaped) {
  if (!section || !key || Trim(section).empty() || Trim(key).empty()) return IniErrEmptyName;
  bool created = false;
  try {
    // A null value is stored as an empty string.
    std::string text = value ? value : "";
    if (escaped) text = Escape(text);
    text = Trim(text);
    IniSection *s = doc->Find(section);
    if (!s) {
      s = &doc->Append(section, -1);
      created = true;
    }
    IniEntry *e = FindEntry(*s, key, doc->sorted);
    if (!e) {
      IniEntry fresh;
      fresh.key = Trim(key);
      e = &AppendEntry(*s, std::move(fresh), doc->sorted);
    }
    e->value = std::move(text);
    e->quote = quoted ? '"' : 0;
    return 1;
  } catch (std::bad_alloc const &) {
    // Undoes only a section this call created, and only if it is still empty.
    if (created) {
      auto it = std::find_if(doc->sections.begin(), doc->sections.end(),
                             [&](IniSection const &x) { return SameName(x.name, section) && x.entries.empty(); });
      if (it != doc->sections.end()) doc->sections.erase(it);
    }
    doc->current = -1;
    return IniErrNoMemory;
  }
}

// *value points into the entry's string. It stays valid until that entry is changed or removed, or
// until the section or entry vector reallocates.
int IniDocGetValue(IniDoc *doc, char const *section, char const *key, char const **value) {
  if (value) *value = nullptr;
  if (!section || !key) return 0;
  IniSection *s = doc->Find(section);
  IniEntry *e = s ? FindEntry(*s, key, doc->sorted) : nullptr;
  if (!e) return 0;
  if (value) *value = e->value.c_str();
  return 1;
}

int IniDocHasKey(IniDoc *doc, char const *section, char const *key) {
  return IniDocGetValue(doc, section, key, nullptr);
}

int IniDocHasSection(IniDoc *doc, char const *section) { return section && doc->Find(section) ? 1 : 0; }

// The search is linear even in a sorted document. The removed entry's comment lines move to the
// front of the next entry, the next section, or the trailing lines.
int IniDocRemoveKey(IniDoc *doc, char const *section, char const *key) {
  if (!section || !key) return 0;
  IniSection *s = doc->Find(section);
  if (!s) return 0;
  auto it = std::find_if(s->entries.begin(), s->entries.end(), [&](IniEntry const &e) { return SameName(e.key, key); });
  if (it == s->entries.end()) return 0;
  // Its comment lines stay, in front of whatever follows it.
  Comments moved = std::move(it->comments);
  size_t sectionIndex = static_cast<size_t>(s - doc->sections.data());
  Comments *next = nullptr;
  if (it + 1 != s->entries.end())
    next = &(it + 1)->comments;
  else if (sectionIndex + 1 < doc->sections.size())
    next = &doc->sections[sectionIndex + 1].comments;
  else
    next = &doc->trailing;
  next->insert(next->begin(), moved.begin(), moved.end());
  s->entries.erase(it);
  return 1;
}

int IniDocRenameSection(IniDoc *doc, char const *section, char const *newName) {
  if (!section || !newName) return 0;
  IniSection *s = doc->Find(section);
  if (!s) return 0;
  try {
    s->name = Trim(newName);
  } catch (std::bad_alloc const &) {
    return IniErrNoMemory;
  }
  return 1;
}

int IniDocSectionCount(IniDoc *doc) { return static_cast<int>(doc->sections.size()); }

int IniDocKeyCount(IniDoc *doc, char const *section) {
  IniSection *s = section ? doc->Find(section) : nullptr;
  return s ? static_cast<int>(s->entries.size()) : 0;
}

// Positions start at 1. The section is cached as current, so a following Find of the same name
// needs no search.
int IniDocSectionNameAt(IniDoc *doc, int position, char const **name) {
  if (name) *name = nullptr;
  if (position < 1 || static_cast<size_t>(position) > doc->sections.size()) return 0;
  doc->current = position - 1;
  if (name) *name = doc->sections[static_cast<size_t>(position - 1)].name.c_str();
  return 1;
}

// Positions start at 1 and follow the entry order in the section.
int IniDocKeyNameAt(IniDoc *doc, char const *section, int position, char const **name) {
  if (name) *name = nullptr;
  IniSection *s = section ? doc->Find(section) : nullptr;
  if (!s || position < 1 || static_cast<size_t>(position) > s->entries.size()) return 0;
  if (name) *name = s->entries[static_cast<size_t>(position - 1)].key.c_str();
  return 1;
}
