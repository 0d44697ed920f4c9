// Qualified names: editing, text form, the three comparisons and the flat
// form, including a corrupt count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantrix/descriptor/QualifiedName.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// Appends each element at position NumElts, so the name keeps the vector's order; every insert is
// checked for mgNoErr here, so a failing insert fails the test that called the helper.
QualifiedName Make(std::vector<std::string> const &elements) {
  QualifiedName name;
  for (auto const &e : elements) EXPECT_EQ(name.Insert(e, name.NumElts()), mgNoErr);
  return name;
}

// Reads the elements by index from 0 to NumElts - 1, so a whole name can be compared as one
// vector.
std::vector<std::string> Elements(QualifiedName const &name) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < name.NumElts(); ++i) out.push_back(name[i]);
  return out;
}

// Out-of-range insert positions clamp: from {a, b}, -3 puts "front" first and 99 puts "end" last;
// the counted string {1, 'p'} goes in at 2, and InsertStringBuffer takes only two characters of
// "xyz", giving "xy" at 1.
TEST(QualifiedName, EditingAtEveryPosition) {
  QualifiedName name = Make({"a", "b"});
  EXPECT_EQ(name.Insert("front", -3), mgNoErr);
  EXPECT_EQ(name.Insert("end", 99), mgNoErr);
  const unsigned char pstr[] = {1, 'p'};
  EXPECT_EQ(name.Insert(pstr, 2), mgNoErr);
  EXPECT_EQ(name.InsertStringBuffer("xyz", 2, 1), mgNoErr);
  EXPECT_EQ(Elements(name), (std::vector<std::string>{"front", "xy", "a", "p", "b", "end"}));
  EXPECT_EQ(name.GetFileName(), "end");

  QualifiedName ab = Make({"a", "b"});
  // Delete clamps too: -5 removes the first element and 9 the last. On an empty name it does
  // nothing, and GetFileName then returns the very object that kEmpty's GetFileName returns.
  ab.Delete(-5);
  EXPECT_EQ(Elements(ab), std::vector<std::string>{"b"});
  ab = Make({"a", "b"});
  ab.Delete(9);
  EXPECT_EQ(Elements(ab), std::vector<std::string>{"a"});
  QualifiedName empty;
  empty.Delete(0);
  EXPECT_EQ(empty.NumElts(), 0);
  EXPECT_EQ(&empty.GetFileName(), &QualifiedName::kEmpty().GetFileName());

  QualifiedName a = Make({"a"});
  // The count leaves that many trailing elements of the argument out: {x, y, z} with 1 puts x and
  // y in front of a. A count larger than the argument prepends nothing and still answers 0.
  EXPECT_EQ(a.Prepend(Make({"x", "y", "z"}), 1), 0);
  EXPECT_EQ(Elements(a), (std::vector<std::string>{"x", "y", "a"}));
  EXPECT_EQ(a.Prepend(Make({"q"}), 5), 0);  // more left out than there are: none
  EXPECT_EQ(a.NumElts(), 3);
}

// Each case starts from {"old"} to show that the text replaces the name rather than adding to it.
// A leading or doubled colon yields an empty element, a trailing colon adds none, and ":" alone
// gives one empty element.
TEST(QualifiedName, DelimitedTextSplitting) {
  struct Case {
    const char *text;
    std::vector<std::string> elements;
  } const cases[] = {
      {"", {}},
      {"a:b", {"a", "b"}},
      {":a", {"", "a"}},
      {"a::b", {"a", "", "b"}},
      {"a:", {"a"}},
      {":", {""}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.text);
    QualifiedName name = Make({"old"});
    EXPECT_EQ(name.FromDelimitedName(std::string(c.text)), 0);
    EXPECT_EQ(Elements(name), c.elements);
  }
  // The empty middle element comes out as "::" and reads back to an equal name; a null LStr clears
  // the name.
  QualifiedName name = Make({"lib", "", "item.ctl"});
  std::string text;
  EXPECT_EQ(name.ToDelimitedName(&text), 0);
  EXPECT_EQ(text, "lib::item.ctl");
  QualifiedName back;
  EXPECT_EQ(back.FromDelimitedName(text), mgNoErr);
  EXPECT_TRUE(back.Equal(name));
  EXPECT_EQ(back.FromDelimitedName(static_cast<LStr const *>(nullptr)), mgNoErr);
  EXPECT_EQ(back.NumElts(), 0);
}

// Compare orders by case, so "A" sorts before "a", while CompareNC and EqualNC treat them as
// equal; Equal agrees with a zero from Compare in every row.
TEST(QualifiedName, ComparisonsUnderTheThreePolicies) {
  struct Case {
    std::vector<std::string> a, b;
    int sign;      // Compare
    int signNC;    // CompareNC
    bool equalNC;
  } const cases[] = {
      {{"a"}, {"a", "b"}, -1, -1, false},
      {{"a", "b", "c"}, {"a"}, 1, 1, false},
      {{"b"}, {"a", "z"}, 1, 1, false},
      {{"A", "x"}, {"a", "x"}, -1, 0, true},
      {{"same"}, {"same"}, 0, 0, true},
  };
  for (auto const &c : cases) {
    QualifiedName a = Make(c.a), b = Make(c.b);
    int r = a.Compare(b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    int nc = a.CompareNC(b);
    EXPECT_EQ((nc > 0) - (nc < 0), c.signNC);
    EXPECT_EQ(a.EqualNC(b), c.equalNC);
    EXPECT_EQ(a.Equal(b), c.sign == 0);
  }
  // The element counts decide after equal prefixes, by their difference.
  EXPECT_EQ(Make({"a"}).Compare(Make({"a", "b"})), -1);
  // Three elements against one: 3 - 1 = 2.
  EXPECT_EQ(Make({"a", "b", "c"}).Compare(Make({"a"})), 2);
  // The file-system order ignores case.
  EXPECT_EQ(Make({"Dir", "f"}).CompareFS(Make({"dir", "f"})), 0);
  EXPECT_TRUE(Make({"Dir", "f"}).EqualFS(Make({"dir", "F"})));
  // Only the first n elements take part: 1 matches "x" against "X", 2 fails when either name is
  // shorter, and 0 matches any pair.
  EXPECT_TRUE(Make({"x", "y"}).EqualNEltsFS(Make({"X", "z"}), 1));
  EXPECT_FALSE(Make({"x"}).EqualNEltsFS(Make({"x", "y"}), 2));
  EXPECT_TRUE(Make({}).EqualNEltsFS(Make({"x"}), 0));
}

// The expected form is a big-endian element count followed by each element as a length byte and
// its characters, so an empty element takes a single zero byte.
struct FlatCase {
  const char *name;
  std::vector<std::string> elements;
  const char *hex;
};

const FlatCase kFlatNames[] = {
    {"empty", {}, "00000000"},
    {"one element", {"ab"}, "00000001 026162"},
    {"empty element kept", {"x", "", "yz"}, "00000003 0178 00 02797A"},
};

// UnFlatten is run on a name already holding "kept", and the result shows it adds the read
// elements after the existing ones. GetFlatSize has to equal the number of bytes Flatten actually
// wrote.
TEST(QualifiedName, FlatFormByteForByteAndBack) {
  for (auto const &c : kFlatNames) {
    SCOPED_TRACE(c.name);
    QualifiedName name = Make(c.elements);
    HandleOutputBuf buf;
    {
      VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      EXPECT_EQ(name.Flatten(&w), 0);
    }
    Bytes bytes = TakeBytes(buf);
    EXPECT_EQ(bytes, FromHex(c.hex));
    EXPECT_EQ(name.GetFlatSize(kHostVersion), static_cast<int32_t>(bytes.size()));
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    QualifiedName back = Make({"kept"});
    EXPECT_EQ(back.UnFlatten(&r), 0);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.elements.begin(), c.elements.end());
    EXPECT_EQ(Elements(back), expected);
  }
}

// UnFlatten returns the reader's first error but keeps the elements read before it; a negative
// count reads no elements and succeeds, and a count of two bytes fails before any element.
TEST(QualifiedName, CorruptCountStopsAtTheFirstReaderError) {
  struct Case {
    const char *name;
    const char *hex;
    MgErr error;
    std::vector<std::string> elements;
  } const cases[] = {
      // A count near 2^31 over a few bytes: the elements that are there, then the error.
      {"huge count", "7FFFFFFF 0161 0162", mgStreamShortErr, {"a", "b"}},
      {"negative count reads nothing", "80000000 0161", 0, {}},
      {"element cut short", "00000002 0161 0562", mgStreamShortErr, {"a"}},
      {"count cut short", "0000", mgStreamShortErr, {}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = FromHex(c.hex);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    QualifiedName name;
    EXPECT_EQ(name.UnFlatten(&r), c.error);
    EXPECT_EQ(Elements(name), c.elements);
  }
}

// The debug form wraps the colon-joined text in brackets and quotes.
TEST(QualifiedName, DebugText) {
  DebugStream ds(__FILE__, __LINE__, "", kDebugLevel0);
  ToDebugStream(ds, Make({"a", "b"}));
  EXPECT_STREQ(ds.Text(), "[QualifiedName \"a:b\"]");
}

}  // namespace
