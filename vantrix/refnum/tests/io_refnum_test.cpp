// I/O and user-defined refnums: refnum tags in data streams through the
// host's reference and object managers, the user-defined form's datum,
// comparison through the OMIds, and what each kind adds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDIORefnum.h"
#include "vantrix/refnum/TDOMIdRefnum.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/refnum/tests/RefnumHosts.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::kHostVersion;

// Tags are 32-bit numbers whose text is "TAG-nnnn"; the user-defined form
// writes "UD-nnnn" for the first word of its two.
class TagTexts : public IReferenceManagerForVantrix {
 public:
  // Answered by UserDefinedFormOn; tests set it per row.
  int32_t form = 0;
  int32_t failAt = -1;  // the conversion that answers 7
  // Counts every Parse call, refused ones included; failAt is matched against the count before it
  // rises.
  int32_t conversions = 0;
  int32_t toTextError = 0;           // what a tag-to-text conversion answers
  int32_t toTextLength = 0x7777;     // the length word the last one was given
  // Counts ToText calls, so a test can check the manager was not asked.
  int32_t toTextCalls = 0;

  // Sizes are the length of the same text the converters produce: TAG-0042 is 8, UD-0042 is 7.
  uint32_t FlatTagSize(void const *d) override { return static_cast<uint32_t>(Text(d, false).size()); }
  uint32_t FlatTagSizeUserDefined(void const *d) override { return static_cast<uint32_t>(Text(d, true).size()); }
  int32_t TagToText(void const *d, void *s, int32_t length) override { return ToText(d, s, length, false); }
  int32_t TagToTextUserDefined(void const *d, void *s, int32_t length) override {
    return ToText(d, s, length, true);
  }
  // Each parse checks the prefix of the form asked for, so text of the other form is refused with
  // 8.
  int32_t TagFromText(LStr *text, void *datum, TDR const &) override { return Parse(text, datum, "TAG-"); }
  int32_t TagFromTextUserDefined(LStr *text, void *datum, TDR const &) override { return Parse(text, datum, "UD-"); }
  int32_t WriteTag(void const *d, VXDataWriter *w) override { return Write(d, w, false); }
  int32_t WriteTagUserDefined(void const *d, VXDataWriter *w) override { return Write(d, w, true); }
  int32_t UserDefinedFormOn() override { return form; }

 private:
  // Takes the datum's first four bytes as an unsigned number in host order and prints it with at
  // least four digits; a null datum prints as 0000.
  static std::string Text(void const *d, bool ud) {
    uint32_t n = 0;
    if (d) std::memcpy(&n, d, 4);
    char text[32];
    std::snprintf(text, sizeof text, "%s%04u", ud ? "UD-" : "TAG-", n);
    return text;
  }
  // The text into the string datum, cut to the string's capacity.
  int32_t ToText(void const *d, void *destination, int32_t length, bool ud) {
    ++toTextCalls;
    toTextLength = length;
    // An error returns before any handle is made, so the destination stays as it was.
    if (toTextError) return toTextError;
    std::string text = Text(d, ud);
    // A zero capacity bounds nothing; otherwise the text is cut, so a length of 5 gives TAG-0.
    size_t capacity = static_cast<size_t>(TDStringLen::Capacity(length));
    if (capacity && text.size() > capacity) text.resize(capacity);
    auto *slot = static_cast<LStrHandle *>(destination);
    // Any handle already in the slot is freed, then replaced by one of four count bytes plus the
    // text.
    if (*slot) DSDisposeHandle(reinterpret_cast<UHandle>(*slot));
    *slot = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(text.size()) + 4u));
    (**slot)->cnt = static_cast<int32_t>(text.size());
    std::memcpy((**slot)->str, text.data(), text.size());
    return 0;
  }
  static int32_t Write(void const *d, VXDataWriter *w, bool ud) {
    w->WriteLStrFromNarrow(Text(d, ud));
    return 0;
  }
  int32_t Parse(LStr *text, void *datum, char const *prefix) {
    // The call whose count before the increment equals failAt answers 7; the count still rises, so
    // later calls go on normally.
    if (conversions++ == failAt) return 7;
    std::string s = text ? std::string(reinterpret_cast<char const *>(text->str), static_cast<size_t>(text->cnt)) : "";
    if (s.rfind(prefix, 0) != 0) return 8;
    // The digits after the prefix become the datum's first four bytes.
    uint32_t n = static_cast<uint32_t>(std::stoul(s.substr(std::strlen(prefix))));
    std::memcpy(datum, &n, 4);
    return 0;
  }
};

// The object manager: tag-flatten data of three bytes per refnum, IVI
// compatibility and class distinctness from switches, integer conversions
// recorded.
class TagObjects : public vantrix_test::ClassPairs {
 public:
  int32_t ivi = 0;
  int32_t distinct = 0;
  int32_t distinctAsked = 0;
  int32_t flattenReads = 0;
  int32_t fromInteger = -1;
  bool ownTag = false;  // WriteTag writes the whole refnum itself

  // Writes its three bytes only when asked to write with a writer, but answers 3 either way, so a
  // size pass and a write count alike.
  int32_t TagFlattenData(TDR const &, void const *, int32_t write, void *, VXDataWriter *w, int32_t,
                         int32_t) override {
    if (write && w) {
      w->WriteI8(1);
      w->WriteI8(2);
      w->WriteI8(3);
    }
    return 3;
  }
  // With ownTag the manager writes the tag text itself and answers true; otherwise it writes
  // nothing and answers false.
  bool WriteTag(TDR const &, void const *, void *, VXDataWriter *w, int32_t) override {
    if (ownTag) w->WriteLStrFromNarrow("TAG-0000");
    return ownTag;
  }
  // Counts each read and passes over the three bytes TagFlattenData writes.
  int32_t ReadTagFlattenData(TDR const &, void *, VXDataReader *r) override {
    ++flattenReads;
    r->Skip(3);
    return 0;
  }
  int32_t IsIVICompatible(TDR const &, TDR const &) override { return ivi; }
  int32_t IsUserDefinedClassDistinct(TDROMId const &) override {
    ++distinctAsked;
    return distinct;
  }
  // Records the integer, copies its four bytes into the datum and answers 5, which a test expects
  // back as the error.
  int32_t RefnumFromInteger(int32_t, int32_t const *value, void *datum, TDR const &, int32_t, int32_t) override {
    fromInteger = *value;
    std::memcpy(datum, value, 4);
    return 5;
  }
};

// Installs both managers for its lifetime and removes them on destruction, so code outside its
// scope runs without a host.
class Managers {
 public:
  Managers() {
    SetReferenceManager(&tags);
    SetObjectManager(&objects);
  }
  ~Managers() {
    SetReferenceManager(nullptr);
    SetObjectManager(nullptr);
  }
  TagTexts tags;
  TagObjects objects;
};

// Writes count data with the descriptor's WriteData at version v and answers the bytes written;
// WriteData's answer must equal their number.
Bytes Write(TD const &td, uint32_t v, void const *data, int32_t count, int32_t *error) {
  HandleOutputBuf buf;
  {
    VXDataWriter w(&buf, v, BigEndianizer(), kVXDataWriterOptionsNone);
    int32_t n = td.GetImpRaw()->WriteData(&w, data, count, error);
    Bytes written = vantrix_test::TakeBytes(buf);
    EXPECT_EQ(static_cast<size_t>(n), written.size()) << "the answer is the bytes written";
    return written;
  }
}

// Reads count data with the descriptor's ReadData from the start of bytes and answers its result,
// checked against the offset reached. Data may be null to pass over the bytes.
int32_t IORefnumRead(TD const &td, uint32_t v, Bytes const &bytes, void *data, int32_t count, int32_t *error) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, v, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t n = td.GetImpRaw()->ReadData(&r, data, count, error);
  EXPECT_EQ(static_cast<uint32_t>(n), in.GetOffset()) << "the answer is the bytes consumed";
  return n;
}

// Each row writes three refnums and reads them back. Some versions add a zero byte to each tag
// (13). Tag-flatten refnums add the manager's three bytes (15, or 16 with the zero byte). Below
// refnum data, three zero words are written instead.
TEST(IORefnumData, TagsTravelAsTextAndReadBackAsWritten) {
  Managers hosts;
  struct Row {
    char const *what;
    TDR td;
    uint32_t version;
    int32_t form;
    size_t bytesPerTag;  // 0: three zero words
  };
  // "TAG-nnnn" as a long string is 12 bytes; "UD-nnnn" 11.
  Row const rows[] = {
      {"VISA", TDRVisaRefnum(), kHostVersion, 0, 12},
      {"VISA, the form changes nothing", TDRVisaRefnum(), kHostVersion, 1, 12},
      {"VISA below refnum data", TDRVisaRefnum(), 0x06001FFFu, 0, 0},
      {"IVI", TDRIVIRefnum(), 0x12002220u, 0, 12},
      {"user-defined tag", TDRUserDefinedTagRefnum(), kHostVersion, 0, 12},
      {"user-defined tag with its zero byte", TDRUserDefinedTagRefnum(), 0x12002220u, 0, 13},
      {"user-defined tag past the zero byte", TDRUserDefinedTagRefnum(), 0x12008004u, 0, 12},
      {"user-defined tag, the form on", TDRUserDefinedTagRefnum(), 0x12002220u, 1, 12},
      {"tag flatten", TDRUserDefinedTagFlattenRefnum(), kHostVersion, 0, 15},
      {"tag flatten with its zero byte", TDRUserDefinedTagFlattenRefnum(), 0x12007000u, 0, 16},
      {"tag flatten, the form on", TDRUserDefinedTagFlattenRefnum(), 0x12002220u, 1, 15},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    hosts.tags.form = row.form;
    bool ud = row.td.GetImpRaw()->IsAnyUserDefinedRefKind() != 0;
    // User-defined kinds with the form on hold 8-byte data, so datum i starts at word 2i. Worked:
    // step 1 reads tags 7, 99, 7; step 2 reads 7, 7, 1234 and leaves the 99 words as each datum's
    // second word.
    uint32_t step = ud && row.form ? 2 : 1;
    std::vector<uint32_t> data = {7, 99, 7, 99, 1234, 99};
    std::vector<uint32_t> tags(3);
    for (size_t i = 0; i < 3; ++i) tags[i] = data[i * step];
    int32_t error = 0;
    Bytes bytes = Write(row.td, row.version, data.data(), 3, &error);
    EXPECT_EQ(error, 0);
    // Three tags times the row's size, or 12 zero bytes when the version has no refnum data.
    EXPECT_EQ(bytes.size(), row.bytesPerTag ? 3 * row.bytesPerTag : 12u);
    {
      // The size pass agrees with the writer, datum by datum.
      HandleOutputBuf sink;
      VXDataWriter sizer(&sink, row.version, BigEndianizer(), kVXDataWriterOptionsNone);
      uint32_t counted = 0;
      // Each datum's size is asked separately, at the same stride the writer used.
      for (size_t i = 0; i < 3; ++i) counted += row.td.GetImpRaw()->FlatDataSize(&sizer, &data[i * step]);
      EXPECT_EQ(counted, bytes.size());
    }
    if (!row.bytesPerTag) {
      EXPECT_EQ(bytes, Bytes(12, 0));
    }
    // A trailing 0xA5 checks that reading stops at the end of the refnum data instead of running
    // on.
    Bytes tail = bytes;
    tail.push_back(0xA5);
    // Filled with 0xEE so words the read did not touch stand out; at the zero-word version each
    // datum reads back as 0.
    std::vector<uint32_t> back(6, 0xEEEEEEEEu);
    EXPECT_EQ(IORefnumRead(row.td, row.version, tail, back.data(), 3, &error), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(error, 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(back[i * step], row.bytesPerTag ? tags[i] : 0u) << i;
    // Without data the same bytes are passed over: nothing later is misread.
    hosts.objects.flattenReads = 0;
    EXPECT_EQ(IORefnumRead(row.td, row.version, tail, nullptr, 3, &error), static_cast<int32_t>(bytes.size()));
    // Only tag-flatten refnums ask the manager, once per refnum, to pass over their flatten data.
    EXPECT_EQ(hosts.objects.flattenReads, row.td.GetImpRaw()->IsUserDefinedTagFlattenRef() ? 3 : 0);
  }
}

// Before each read, failAt is set one past the conversions so far, so the read's second conversion
// answers 7. The first datum reads back, the loop stops and the third datum stays 0. The answer 24
// is two 12-byte texts, the failing one included. The count carries across kinds, which is why
// failAt is rebased each time.
TEST(IORefnumData, AManagerErrorEndsTheLoop) {
  Managers hosts;
  for (TDR td : {TDR(TDRVisaRefnum()), TDR(TDRUserDefinedTagRefnum())}) {
    uint32_t data[3] = {1, 2, 3};
    int32_t error = 0;
    Bytes bytes = Write(td, kHostVersion, data, 3, &error);
    hosts.tags.failAt = hosts.tags.conversions + 1;
    uint32_t back[3] = {0, 0, 0};
    EXPECT_EQ(IORefnumRead(td, kHostVersion, bytes, back, 3, &error), 24) << "the failing refnum's text is consumed";
    EXPECT_EQ(error, 7);
    EXPECT_EQ(back[0], 1u);
    EXPECT_EQ(back[2], 0u) << "later data stay as they were";
  }
}

// No managers are installed: writing answers no bytes, reading answers 0, and both set error 42
// for each of the three kinds.
TEST(IORefnumData, WithoutTheHostsManagers) {
  DebugCapture capture;
  uint32_t data[2] = {1, 2};
  for (TDR td : {TDR(TDRVisaRefnum()), TDR(TDRUserDefinedTagRefnum()), TDR(TDRUserDefinedTagFlattenRefnum())}) {
    int32_t error = 0;
    EXPECT_EQ(Write(td, kHostVersion, data, 2, &error).size(), 0u);
    EXPECT_EQ(error, 42);
    error = 0;
    Bytes some(24, 0);
    EXPECT_EQ(IORefnumRead(td, kHostVersion, some, data, 2, &error), 0);
    EXPECT_EQ(error, 42);
  }
  // The writes and reads of the three kinds together leave six messages in Texts(3).
  EXPECT_EQ(capture.Texts(3).size(), 6u);
  // Tag-flatten data cannot be passed over without the host that wrote it.
  Bytes some(24, 0);
  MemInputBuf in(some.data(), 24);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t error = 0;
  // With null data the tag-flatten refnum still answers 0 and 42, and the reader is left in error.
  EXPECT_EQ(TDRUserDefinedTagFlattenRefnum().GetImpRaw()->ReadData(&r, nullptr, 2, &error), 0);
  EXPECT_EQ(error, 42);
  EXPECT_NE(r.GetError(), 0) << "the stream is not read on from a wrong offset";
}

// Each row checks the datum size the kind reports and that CopyData copies exactly that many
// bytes. With the form on, user-defined and user-defined tag refnums take 8 bytes; GLIMR and VISA
// take 4 whatever the form.
TEST(IORefnumData, OneDatumWidthPerKind) {
  Managers hosts;
  struct Row {
    char const *what;
    TDR td;
    int32_t form;
    uint32_t width;
  };
  Row const rows[] = {
      {"user-defined, form off", TDRUserDefinedRefnum(), 0, 4},
      {"user-defined, form on", TDRUserDefinedRefnum(), 1, 8},
      {"user-defined tag, form on", TDRUserDefinedTagRefnum(), 1, 8},
      {"GLIMR, form on", TDRGlimrRefnum(), 1, 4},
      {"VISA, form on", TDRVisaRefnum(), 1, 4},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    hosts.tags.form = row.form;
    TDImp const *imp = row.td.GetImpRaw();
    EXPECT_EQ(imp->DataSizeCore(nullptr), static_cast<int32_t>(row.width));
    unsigned char from[16], to[16];
    std::memset(from, 0x11, sizeof from);
    std::memset(to, 0xEE, sizeof to);
    EXPECT_EQ(imp->CopyData(from, to, 0, nullptr), 0);
    // The datum's last byte is copied, and the one at index width keeps its 0xEE.
    EXPECT_EQ(to[row.width - 1], 0x11);
    EXPECT_EQ(to[row.width], 0xEE) << "nothing past the datum";
  }
  // A plain user-defined refnum carries no value: zero words consumed, each
  // datum zeroed whole.
  hosts.tags.form = 1;
  Bytes words(8, 0x55);
  unsigned char data[17];
  std::memset(data, 0x77, sizeof data);
  int32_t error = 0;
  // Two data are read from 8 bytes, 4 per datum, while 16 bytes (2 × 8) are zeroed and byte 16
  // keeps its 0x77.
  EXPECT_EQ(IORefnumRead(TDRUserDefinedRefnum(), kHostVersion, words, data, 2, &error), 8);
  EXPECT_EQ(std::vector<unsigned char>(data, data + 16), std::vector<unsigned char>(16, 0));
  EXPECT_EQ(data[16], 0x77);
}

// A tag converts into a string through the host's reference manager, which
// bounds the text by the string's length word; the user-defined form has its
// own conversion.
TEST(IORefnumData, TagsConvertToStrings) {
  Managers hosts;
  struct Row {
    char const *what;
    TDR td;
    int32_t form;
    TDR string;
    char const *text;
  };
  // Each row converts datum 42 into a string. The manager is handed the string's length word,
  // which bounds the text: 5 gives TAG-0, and a fixed length of 6 gives TAG-00. Only the
  // user-defined tag kinds switch to UD text when the form is on; IVI keeps TAG.
  Row const rows[] = {
      {"VISA into a string", TDRVisaRefnum(), 0, TDRString(), "TAG-0042"},
      {"VISA into a bounded string", TDRVisaRefnum(), 0, TDRString(nullptr, 5), "TAG-0"},
      {"VISA into a fixed string", TDRVisaRefnum(), 0, TDRString(nullptr, TDStringLen::Fixed(6)), "TAG-00"},
      {"IVI, the form on", TDRIVIRefnum(), 1, TDRString(), "TAG-0042"},
      {"user-defined tag, the form off", TDRUserDefinedTagRefnum(), 0, TDRString(), "TAG-0042"},
      {"user-defined tag, the form on", TDRUserDefinedTagRefnum(), 1, TDRString(nullptr, 4), "UD-0"},
      {"tag flatten, the form on", TDRUserDefinedTagFlattenRefnum(), 1, TDRString(), "UD-0042"},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    hosts.tags.form = row.form;
    // Two words, room for the 8-byte datum of the user-defined form.
    uint32_t datum[2] = {42, 0};
    LStrHandle text = nullptr;
    EXPECT_EQ(row.td.GetImpRaw()->CopyDataConvertCore(row.string.GetImpRaw(), datum, &text, 0), 0);
    EXPECT_EQ(hosts.tags.toTextLength, static_cast<TDStringBaseImp const *>(row.string.GetImpRaw())->GetStringLen());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char const *>((*text)->str), static_cast<size_t>((*text)->cnt)), row.text);
    // The converted string is the test's to free.
    DSDisposeHandle(reinterpret_cast<UHandle>(text));
  }
  // The manager's error is the answer.
  hosts.tags.form = 0;
  hosts.tags.toTextError = 9;
  uint32_t datum = 42;
  LStrHandle text = nullptr;
  // The manager's 9 is answered and text stays null, since ToText returns before making a handle.
  EXPECT_EQ(TDRVisaRefnum().GetImpRaw()->CopyDataConvertCore(TDRString().GetImpRaw(), &datum, &text, 0), 9);
  EXPECT_EQ(text, nullptr);
  hosts.tags.toTextError = 0;
  {
    // A tag descriptor is not a string: the kind gate refuses it before the
    // manager is asked.
    DebugCapture capture;
    int32_t calls = hosts.tags.toTextCalls;
    EXPECT_EQ(TDRVisaRefnum().GetImpRaw()->CopyDataConvertCore(TDRTag().GetImpRaw(), &datum, &text, 0), 1);
    EXPECT_EQ(capture.Texts(3), std::vector<std::string>{"CopyDataConvert refkind=0x00000000, refkindSrc=0x0000000e"});
    EXPECT_EQ(hosts.tags.toTextCalls, calls);
  }
  {
    // Without the host's manager: 42 and a report, nothing written.
    SetReferenceManager(nullptr);
    DebugCapture capture;
    EXPECT_EQ(TDRVisaRefnum().GetImpRaw()->CopyDataConvertCore(TDRString().GetImpRaw(), &datum, &text, 0), 42);
    EXPECT_EQ(capture.Texts(3), std::vector<std::string>{"No reference manager to convert a refnum tag"});
    EXPECT_EQ(text, nullptr);
    HandleOutputBuf sink;
    VXDataWriter sizer(&sink, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    // Without a manager the size pass still answers 4 for one datum.
    EXPECT_EQ(TDRVisaRefnum().GetImpRaw()->FlatDataSize(&sizer, &datum), 4u);
    SetReferenceManager(&hosts.tags);
  }
}

// A string becomes a user-defined refnum through the host's manager while its
// user-defined form is on; other refnums take no text.
TEST(IORefnumData, StringsConvertToUserDefinedRefnums) {
  Managers hosts;
  struct Row {
    char const *what;
    TDR td;
    int32_t form;
    char const *text;  // nullptr: no string at all
    MgErr result;
    uint32_t datum;
  };
  // Only rows with text, the form on and a user-defined kind ask the manager, once. Text the
  // manager refuses answers its 8. The form off, VISA and TCP answer 1, and no string at all
  // answers 0. Except on success, the datum keeps 0xEEEEEEEE.
  Row const rows[] = {
      {"user-defined", TDRUserDefinedRefnum(), 1, "UD-0042", 0, 42},
      {"user-defined tag", TDRUserDefinedTagRefnum(), 1, "UD-0007", 0, 7},
      {"text the manager refuses", TDRUserDefinedRefnum(), 1, "TAG-0042", 8, 0xEEEEEEEEu},
      {"the form off", TDRUserDefinedRefnum(), 0, "UD-0042", 1, 0xEEEEEEEEu},
      {"a VISA refnum", TDRVisaRefnum(), 1, "TAG-0042", 1, 0xEEEEEEEEu},
      {"a TCP refnum", TDRTCPNetConnRefnum(), 1, "UD-0042", 1, 0xEEEEEEEEu},
      {"no string", TDRUserDefinedRefnum(), 1, nullptr, 0, 0xEEEEEEEEu},
  };
  TDRString string;
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    hosts.tags.form = row.form;
    int32_t before = hosts.tags.conversions;
    LStrHandle text = nullptr;
    if (row.text) {
      size_t n = std::strlen(row.text);
      // A long string handle: 4 count bytes, then the text.
      text = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(n) + 4u));
      (*text)->cnt = static_cast<int32_t>(n);
      std::memcpy((*text)->str, row.text, n);
    }
    uint32_t datum[2] = {0xEEEEEEEEu, 0xEEEEEEEEu};
    EXPECT_EQ(string.GetImpRaw()->CopyDataConvertCore(row.td.GetImpRaw(), &text, datum, 0), row.result);
    EXPECT_EQ(datum[0], row.datum);
    // The same three conditions the rows are built on; the conversion count rising by one shows
    // the manager was asked.
    bool asked = row.text && row.form && row.td.GetImpRaw()->IsAnyUserDefinedRefKind();
    EXPECT_EQ(hosts.tags.conversions - before, asked ? 1 : 0);
    if (text) DSDisposeHandle(reinterpret_cast<UHandle>(text));
  }
}

// ---- comparison -------------------------------------------------------------------------------------

// A tag compares with strings as convertible text, and with any other refnum
// kind as a different kind.
TEST(IORefnumCompare, TagsAgainstStringsAndOtherKinds) {
  Managers hosts;
  TDR visa = TDRVisaRefnum();
  // Worked: a VISA refnum against any string kind, in either order, answers 0x10; against a tag
  // descriptor it answers 0x100. Against another refnum kind it answers 0x4000 in either order. A
  // TCP refnum against a string answers 0x100, not 0x10.
  struct Row {
    char const *what;
    TD a, b;
    int32_t expected;
  } const rows[] = {
      {"VISA and a string", visa, TDRString(), 0x10},
      {"VISA and a bounded string", visa, TDRString(nullptr, 5), 0x10},
      {"VISA and a substring", visa, TDRSubString(), 0x10},
      {"a string and VISA", TDRString(), visa, 0x10},
      {"VISA and a tag", visa, TDRTag(), 0x100},
      {"VISA and TCP", visa, TDRTCPNetConnRefnum(), 0x4000},
      {"TCP and VISA", TDRTCPNetConnRefnum(), visa, 0x4000},
      {"VISA and generic", visa, TDRGenericRefnum(), 0x4000},
      {"VISA and IVI", visa, TDRIVIRefnum(), 0x4000},
      {"TCP and a string", TDRTCPNetConnRefnum(), TDRString(), 0x100},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.a.CmpTD(row.b, 0), row.expected);
  }
}

TEST(IORefnumCompare, ThroughTheOMIds) {
  Managers hosts;
  TDRVisaRefnum instr, other(U("Serial"));
  TDRUserDefinedRefnum ud;
  EXPECT_EQ(instr.GetImpRaw()->CmpTD(instr.GetImpRaw(), 0, 0), 0);
  // The same VISA refnum compares 0; another class name makes it differ unless flag 0x40000000 is
  // given.
  EXPECT_NE(instr.GetImpRaw()->CmpTD(other.GetImpRaw(), 0, 0), 0);
  EXPECT_EQ(instr.GetImpRaw()->CmpTD(other.GetImpRaw(), 0x40000000, 0), 0) << "the short-cut flag";

  // A user-defined refnum asks whether its class is distinct even of itself.
  hosts.objects.distinct = 1;
  // With distinct set, the user-defined refnum differs from itself with 0x4000, after one question
  // to the manager.
  EXPECT_EQ(ud.GetImpRaw()->CmpTD(ud.GetImpRaw(), 0, 0), 0x4000);
  EXPECT_EQ(hosts.objects.distinctAsked, 1);
  hosts.objects.distinct = 0;
  // With distinct cleared and the short-cut flag given it compares 0.
  EXPECT_EQ(ud.GetImpRaw()->CmpTD(ud.GetImpRaw(), 0x40000000, 0), 0);
  {
    SetObjectManager(nullptr);
    EXPECT_EQ(ud.GetImpRaw()->CmpTD(ud.GetImpRaw(), 0, 0), 0) << "no host: not distinct";
    SetObjectManager(&hosts.objects);
  }

  // IVI refnums of different classes: compatible in either direction gives 0x10.
  TDRIVIRefnum a(U("DMM")), b(U("Scope"));
  // Different class names set 0x40 in the plain answer; once the manager calls them
  // IVI-compatible, that bit gives way to 0x10 and the rest stays.
  int32_t plain = a.GetImpRaw()->CmpTD(b.GetImpRaw(), 0, 0);
  ASSERT_NE(plain & 0x40, 0);
  hosts.objects.ivi = 1;
  EXPECT_EQ(a.GetImpRaw()->CmpTD(b.GetImpRaw(), 0, 0), (plain & ~0x40) | 0x10);
}

// The mode bits of a user-defined comparison: 0x200, or 0x40 with 1, compare
// every name and never ask the host how the classes are related; otherwise
// the class flavor decides, and 0x2000 asks whether one class converts.
TEST(IORefnumCompare, UserDefinedModeBits) {
  Managers hosts;
  hosts.objects.related = 1;
  hosts.objects.convertible.insert({0, 0});  // user-defined OMIds have no VX class id
  // alpha has type name Device and class name Alpha; each row builds another refnum from its own
  // names.
  TDRUserDefinedTagRefnum alpha(U("Device"), U("Alpha"));
  struct Row {
    char const *what;
    char const *type;
    char const *cls;
    int32_t flavor;
    int32_t flags;
    int32_t expected;
  };
  // Worked from the rows: with flavor 1 or 0, the differing classes compare 0 unless all names are
  // compared, which gives 0x40. Flavor 3 answers 0x40 unless 0x2000 asks about convertibility,
  // which gives 0x10, also with 0x40000 but not with 0x200. The short-cut flag answers 0 even with
  // 0x200. Comparing all names ignores case, and another type name answers 0x100 with or without
  // 0x200.
  Row const rows[] = {
      {"related classes of flavor 1", "Device", "Beta", 1, 0, 0},
      {"0x200 compares all names", "Device", "Beta", 1, 0x200, 0x40},
      {"0x40 with 1 compares all names", "Device", "Beta", 1, 0x41, 0x40},
      {"0x40 alone does not", "Device", "Beta", 1, 0x40, 0},
      {"1 alone does not", "Device", "Beta", 1, 0x1, 0},
      {"all names with further bits", "Device", "Beta", 1, 0x241, 0x40},
      {"the short-cut flag wins", "Device", "Beta", 1, 0x40000200, 0},
      {"all names, bit 2 dropped changes nothing", "Device", "Beta", 1, 0x40200, 0x40},
      {"flavor 0 relates any class", "Device", "Beta", 0, 0, 0},
      {"flavor 0, all names still differ", "Device", "Beta", 0, 0x200, 0x40},
      {"flavor 0, 0x41", "Device", "Beta", 0, 0x41, 0x40},
      {"flavor 3 without asking", "Device", "Beta", 3, 0, 0x40},
      {"flavor 3 asks convertibility", "Device", "Beta", 3, 0x2000, 0x10},
      {"flavor 3, all names asks nothing", "Device", "Beta", 3, 0x2200, 0x40},
      {"flavor 3, 0x40000 keeps the convertible bit", "Device", "Beta", 3, 0x42000, 0x10},
      {"all names ignore the case of a name", "Device", "ALPHA", 3, 0x200, 0},
      {"another type name", "Other", "Alpha", 1, 0, 0x100},
      {"another type name, all names", "Other", "Alpha", 1, 0x200, 0x100},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    hosts.objects.flavor = row.flavor;
    // Reset per row, so the check below sees only this comparison.
    hosts.objects.asked = 0;
    TDRUserDefinedTagRefnum other(U(row.type), U(row.cls));
    ASSERT_NE(alpha.GetImpRaw(), other.GetImpRaw());
    EXPECT_EQ(alpha.GetImpRaw()->CmpTD(other.GetImpRaw(), row.flags, 0), row.expected);
    // All names are compared when 0x200 is set, or when both 0x40 and 1 are.
    bool allNames = (row.flags & 0x200) || (row.flags & 0x41) == 0x41;
    if (allNames) {
      EXPECT_EQ(hosts.objects.asked, 0) << "the host is not asked to convert";
    }
  }
}

// ---- the kinds ------------------------------------------------------------------------------------------

TEST(IORefnumKinds, DefaultsQueriesAndHandles) {
  struct Row {
    char const *what;
    TDR td;
    uint16_t kind;
    char const *className;
    char const *typeName;  // null: no type name (I/O kinds)
    int32_t flatShape;
    char const *print;
  };
  // Each row views one kind through the refnum-kind handle and checks its kind number and class
  // name. It also checks which of the user-defined and I/O views take it, its data shapes, its
  // context and its debug print.
  Row const rows[] = {
      {"GLIMR", TDRGlimrRefnum(), 11, "GLIMR", nullptr, 0, "type = GLIMR refnum"},
      {"VISA", TDRVisaRefnum(nullptr), 14, "Instr", nullptr, 2, "type = Visa refnum"},
      {"IVI", TDRIVIRefnum(nullptr), 15, "IVI", nullptr, 2, "type = IVI refnum"},
      {"user-defined", TDRUserDefinedRefnum(), 20, "Generic Thing", "", 0, "type = user defined refnum"},
      {"user-defined tag", TDRUserDefinedTagRefnum(), 21, "Generic Tag Thing", "", 2,
       "type = user defined tag refnum"},
      {"tag flatten", TDRUserDefinedTagFlattenRefnum(), 29, "Generic Tag Thing", "", 2,
       "type = user defined tag flatten refnum"},
      {"data acquisition", TDRBrevikRefnum(nullptr), 21, "Task", "QORDAQ", 2, "type = Brevik refnum"},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.td.IsNull());
    TDRRCRefnum rc(row.td.GetImp(), 1);
    ASSERT_FALSE(rc.IsNull());
    EXPECT_EQ(rc.GetRefnumKind(), row.kind);
    EXPECT_STREQ(reinterpret_cast<char const *>(rc.GetOMId().GetOMIdClassName()), row.className);
    TDRUDRefnum ud(row.td.GetImp(), 1);
    TDRIORefnum io(row.td.GetImp(), 1);
    // Kinds with a type name are taken only by the user-defined view, the others only by the I/O
    // view.
    EXPECT_EQ(ud.IsNull(), row.typeName == nullptr);
    EXPECT_EQ(io.IsNull(), row.typeName != nullptr);
    if (row.typeName) {
      EXPECT_STREQ(reinterpret_cast<char const *>(ud.GetUserDefinedOMId().GetOMIdTypeName()), row.typeName);
    }
    EXPECT_EQ(row.td.DataShape(), 0);
    EXPECT_EQ(row.td.FlatDataShape(), row.flatShape);
    EXPECT_EQ(row.td.GetContext(), nullptr);
    DebugCapture capture;
    row.td.GetImpRaw()->PrintDebugStr(U("p"));
    EXPECT_TRUE(capture.Contains(0, std::string("p\t") + row.print));
    // A prefix deeper than the print's buffer is cut to fit.
    std::string deep(600, '\t');
    capture.Clear();
    row.td.GetImpRaw()->PrintDebugStr(U(deep.c_str()));
    EXPECT_TRUE(capture.Contains(0, row.print));
  }
  // A null class name gives the default one, so the two VISA descriptors are equal.
  EXPECT_EQ(TDRVisaRefnum(nullptr), TDRVisaRefnum(U("Instr")));
  EXPECT_TRUE(TDRGlimrRefnum(TDRVisaRefnum().GetImp(), 1).IsNull());
  EXPECT_TRUE(TDRUDRefnum(TDRVisaRefnum().GetImp(), 1).IsNull());
  EXPECT_FALSE(TDRIORefnum(TDRVisaRefnum().GetImp(), 1).IsNull());
  EXPECT_TRUE(TDRBrevikRefnum(TDRUserDefinedTagRefnum().GetImp(), 1).IsNull());
  EXPECT_EQ(TDRIVIRefnum(TDRIVIRefnum().GetImp(), 1).GetOMId().GetNumSubTypes(), 0u);
  EXPECT_FALSE(TDRIVIRefnum(TDImpPtr(), 1).GetOMId().IsNullOMId()) << "a null handle gives a default IVI OMId";

  // Factories make the kind's class around a given OMId; kind 21 never a
  // data-acquisition refnum.
  TDImpPtr made = GetRefnumFactory(21)->NewEmptyRefnumImp(TDRBrevikRefnum(nullptr).GetOMId().OMIdGetImpForInternalUseOnly(),
                                                           nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->IsUserDefinedTagRef(), 1);
  EXPECT_EQ(made->IsBrevikRef(), 0);
  // Writable handles are private copies.
  TDWVisaRefnum w;
  EXPECT_FALSE(w.IsNull());
  EXPECT_FALSE(w.GetImpRaw()->IsReadOnlyTD());
  // Checking in the default writable VISA refnum gives the shared default one.
  EXPECT_EQ(w.CheckIn(), TDRVisaRefnum());
}

TEST(IORefnumKinds, UserDefinedFPGAAndIntegerSources) {
  Managers hosts;
  TDWUserDefinedRefnum fpga;
  ASSERT_EQ(fpga.GetUserDefinedOMId().SetOMIdTypeName(U("FPGA Interface Dynamic")), 0);
  // The FPGA check answers 1 only for a plain user-defined refnum with that type name. The default
  // type name and a user-defined tag refnum with the same name answer 0.
  EXPECT_EQ(fpga.GetImpRaw()->IsFPGAInterfaceType(), 1);
  EXPECT_EQ(TDRUserDefinedRefnum().GetImpRaw()->IsFPGAInterfaceType(), 0);
  EXPECT_EQ(TDRUserDefinedTagRefnum(U("FPGA Interface Dynamic"), nullptr).GetImpRaw()->IsFPGAInterfaceType(), 0);

  TDImp const *ud = TDRUserDefinedRefnum().GetImpRaw();
  uint64_t wide = 0xAAAAAAAA00000031ull;
  uint32_t narrow = 0x32;
  uint32_t out[2] = {0, 0};
  int32_t error = 0;
  // From a 32-bit unsigned source the destination override declines and the manager is not called;
  // from a 64-bit source it converts through the manager.
  EXPECT_FALSE(ud->CopyDataConvertDestOverride(GetuL().GetImpRaw(), &narrow, out, 0, &error));
  EXPECT_EQ(hosts.objects.fromInteger, -1);
  EXPECT_TRUE(ud->CopyDataConvertDestOverride(GetuQ().GetImpRaw(), &wide, out, 0, &error));
  EXPECT_EQ(hosts.objects.fromInteger, 0x31) << "the word at the lower address";
  EXPECT_EQ(error, 5) << "the host's error travels back";
}

}  // namespace

namespace {

// A tag descriptor given to the refnum's OMId is saved ahead of the refnum
// and reads back with it.
TEST(IORefnumRecords, ATagTDTravelsWithItsRefnum) {
  TDWUserDefinedTagRefnum w;
  ASSERT_EQ(w.SetTagTD(TDWTagBase(TDWUserDefinedTag(U("\x03Odd")).GetImp(), 1)), 0);
  TDRUserDefinedTagRefnum r = w.CheckIn();
  ASSERT_FALSE(r.IsNull());
  UHandle h = nullptr;
  ASSERT_EQ(FlattenOneType(nullptr, r, &h, BigEndianizer()), 0);
  TDR back;
  EXPECT_EQ(UnFlattenOneType(nullptr, h, &back, BigEndianizer()), 0);
  // The flattened handle is freed once read, before the comparison.
  DSDisposeHandle(h);
  EXPECT_EQ(back, r);
}

// One save's bytes, the save-table index the refnum got, and the save's error.
struct Saved {
  Bytes bytes;
  uint32_t index = 0;
  MgErr err = mgNoErr;
};

// Saves td and every record it needs at the given version into a fresh stream; the writer must end
// without error.
Saved SaveAt(TD const &td, uint32_t version) {
  HandleOutputBuf buf;
  TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
  Saved out;
  out.err = FlattenTDForSaving(td, &w, &out.index);
  EXPECT_EQ(w.GetError(), 0);
  out.bytes = vantrix_test::TakeBytes(buf);
  return out;
}

// Reads every record of the stream, each from the end of the one before,
// and answers the one at *index*.
TDR ReadBackAt(Bytes const &bytes, uint32_t version, uint32_t index) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  // Records are read until no byte is left, each appending to the load table, so the index from
  // the save picks the same record.
  while (in.Remaining() != 0) {
    uint32_t at = in.GetOffset();
    if (r.ConstructEltTD().IsNull()) {
      ADD_FAILURE() << "the record at byte " << at << " does not read, error " << r.GetError();
      return TDR();
    }
  }
  // An index past the load table answers a null TD.
  if (index >= static_cast<uint32_t>(r.LoadTable().GetNumTypes())) return TDR();
  return r.LoadTable().GetType(index);
}

// Answers the tag descriptor of a refnum's I/O-base OMId. It answers null when the TD is not a
// refnum, its OMId is not of the I/O base, or no tag is set.
TDImp const *TagOf(TD const &refnum) {
  if (refnum.IsNull() || !refnum.GetImpRaw()->IsRefnum()) return nullptr;
  TDOMIdImp const *omid = static_cast<TDRefnumImp const *>(refnum.GetImpRaw())->GetOMIdRaw();
  if (!omid || !omid->IsIOBaseOMId()) return nullptr;
  return static_cast<TDIOBaseOMIdImp const *>(omid)->GetTagTDNoCopy().get();
}

// Every refnum kind whose object id can hold a tag, with a plain and a
// user-defined tag, at the versions whose records have a tag part: the
// tag's record is written ahead of the refnum's, the stream reads back
// record by record, and what reads back saves to the same bytes.
TEST(IORefnumRecords, EveryTaggedKindSavesReadsBackAndSavesAgainAlike) {
  struct Kind {
    char const *what;
    std::function<TDW()> make;
    bool userDefined;  // its object id keeps a user-defined tag at every version with a tag part
  } const kinds[] = {
      {"image acquisition", [] { return TDW(TDWGlimrRefnum()); }, false},
      {"VISA", [] { return TDW(TDWVisaRefnum(U("Instr"))); }, false},
      {"IVI", [] { return TDW(TDWIVIRefnum(U("IVI"))); }, false},
      {"callback", [] { return TDW(TDWCallbackRefnum()); }, false},
      {"user-defined", [] { return TDW(TDWUserDefinedRefnum()); }, true},
      {"user-defined tag", [] { return TDW(TDWUserDefinedTagRefnum()); }, true},
      {"tag flatten", [] { return TDW(TDWUserDefinedTagFlattenRefnum()); }, true},
      {"data acquisition", [] { return TDW(TDWBrevikRefnum(U("DAQ"))); }, true},
  };
  struct Tag {
    char const *what;
    TDR tag;
    bool userDefined;
  } const tags[] = {
      {"plain tag", TDWTag().CheckIn(), false},
      {"user-defined tag", TDWUserDefinedTag(U("\x03Odd")).CheckIn(), true},
  };
  struct Version {
    uint32_t v;
    bool anyTag;  // every object id keeps its tag, not only user-defined ones
  } const versions[] = {
      {0x08208004u, false},  // the first with a tag part
      {0x08502032u, false},  // the first after the versions without one
      {0x08604014u, true},
      {0x12008004u, true},
      {kHostVersion, true},
  };
  for (Kind const &kind : kinds) {
    for (Tag const &tag : tags) {
      ASSERT_FALSE(tag.tag.IsNull());
      TDW w = kind.make();
      ASSERT_FALSE(w.IsNull()) << kind.what;
      // The writable refnum's own OMId is wrapped, so setting the tag changes this refnum before
      // check-in.
      TDOMIdImp *omid = static_cast<TDRefnumImp *>(w.GetImpRaw())->GetOMIdRaw();
      ASSERT_EQ(TDWIOBaseOMId(TDOMIdImpPtr(omid)).SetTagTD(tag.tag), mgNoErr) << kind.what;
      TDR refnum = w.CheckIn();
      // The checked-in refnum must still hold the tag, or the versions below would test nothing.
      ASSERT_NE(TagOf(refnum), nullptr) << kind.what;
      for (Version const &version : versions) {
        SCOPED_TRACE(::testing::Message() << kind.what << ", " << tag.what << ", version 0x" << std::hex << version.v);
        DebugCapture capture;
        Saved first = SaveAt(refnum, version.v);
        ASSERT_EQ(first.err, mgNoErr);
        // The save must not report a size mismatch between its size pass and its writing.
        EXPECT_FALSE(capture.Contains(3, "We calculated the wrong size."));
        // At 0x08208004 and 0x08502032, only a user-defined kind with a user-defined tag keeps it;
        // at the later versions every kind does. A kept tag takes index 0, so the refnum's record
        // is at 1.
        bool kept = version.anyTag || (kind.userDefined && tag.userDefined);
        EXPECT_EQ(first.index, kept ? 1u : 0u) << "the tag's record comes first";
        TDR back = ReadBackAt(first.bytes, version.v, first.index);
        ASSERT_FALSE(back.IsNull());
        EXPECT_EQ(back.GetImpRaw()->IsRefnum(), 1);
        if (kept) {
          ASSERT_NE(TagOf(back), nullptr);
          EXPECT_TRUE(TagOf(back)->IsSameAs(*TagOf(refnum)));
        } else {
          EXPECT_EQ(TagOf(back), nullptr);
        }
        // Saving what was read must give the same index and bytes, so reading loses nothing the
        // save wrote.
        Saved second = SaveAt(back, version.v);
        EXPECT_EQ(second.err, mgNoErr);
        EXPECT_EQ(second.index, first.index);
        EXPECT_EQ(second.bytes, first.bytes);
      }
    }
  }
}

}  // namespace
