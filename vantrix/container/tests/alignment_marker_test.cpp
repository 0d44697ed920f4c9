// The alignment marker: no data, no alignment, saved only from the stream
// version that knows it.
#include <gtest/gtest.h>

#include <string>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDAlignmentMarker.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;

// Flattens `td` into big-endian records written at stream version `version`, leaves
// `FlattenTDForSaving`'s answer in `*error` and returns the bytes written.
Bytes Records(TD const &td, uint32_t version, MgErr *error) {
  HandleOutputBuf buf;
  {
    // The writer lives in its own scope so that it is gone before `TakeBytes` takes the buffer.
    TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    // The index handed to `FlattenTDForSaving` starts at zero for each call.
    uint32_t index = 0;
    *error = FlattenTDForSaving(td, &w, &index);
  }
  return vantrix_test::TakeBytes(buf);
}

// A marker placed before the double must not move anything. The total size and the offsets of the
// double and the Int16 stay as in the plain cluster, both natively and for a configured target.
TEST(AlignmentMarker, TakesNoRoomInACluster) {
  vantrix_test::DSAlignScope align(8);
  vantrix_test::ConfigurableTarget mode1(8, 1, 4);
  TDWCluster plain(nullptr), marked(nullptr);
  plain << GetuB() << GetfD() << GetiW();
  marked << GetuB() << TDWAlignmentMarker(GetfD()) << GetfD() << GetiW();
  // The null target is the native layout; `mode1` is the configured target.
  for (ITargetPlatformAlignment *t : {static_cast<ITargetPlatformAlignment *>(nullptr),
                                      static_cast<ITargetPlatformAlignment *>(&mode1)}) {
    EXPECT_EQ(plain.GetImpRaw()->DataSizeCore(t), marked.GetImpRaw()->DataSizeCore(t));
    // The marked cluster has one more element, so its indexes are one higher for the same member.
    EXPECT_EQ(plain.GetEltOffset(1, t), marked.GetEltOffset(2, t));
    EXPECT_EQ(plain.GetEltOffset(2, t), marked.GetEltOffset(3, t));
  }
  TDRAlignmentMarker m;
  // A lone marker is a no-select type of code 0x65, with zero data size and alignment 1.
  EXPECT_NE(m.IsNoSelectTD(), 0);
  EXPECT_EQ(m.GetTypeCode(), 0x65);
  EXPECT_EQ(m.GetImpRaw()->DataSizeCore(&mode1), 0);
  EXPECT_EQ(m.GetImpRaw()->GetAlignment(&mode1), 1);
}

// Two markers of the same source compare equal (0). Two sourceless markers, or a marker and its
// own source, answer 0x100.
TEST(AlignmentMarker, ComparisonAndHandles) {
  TDWAlignmentMarker a(GetfD()), b(GetfD()), none;
  EXPECT_EQ(a.GetImpRaw()->CmpTD(b.GetImpRaw(), 0, 0), 0);
  EXPECT_EQ(none.GetImpRaw()->CmpTD(TDWAlignmentMarker().GetImpRaw(), 0, 0), 0x100);
  EXPECT_EQ(a.GetImpRaw()->CmpTD(GetfD().GetImpRaw(), 0, 0), 0x100);
  EXPECT_EQ(TDR(a.GetAlignmentSource().CheckIn()), GetfD());
  // Removing the source answers 0 and leaves it null.
  EXPECT_EQ(a.RemoveAlignmentSource(), 0);
  EXPECT_TRUE(a.GetAlignmentSource().IsNull());
  // A null source is refused with 1; a writable marker without an implementation answers 42.
  EXPECT_EQ(TDWAlignmentMarker().SetAlignmentSource(TDR()), 1);
  EXPECT_EQ(TDWAlignmentMarker(TDImpPtr(), 1).SetAlignmentSource(GetfD()), 42);

  TDRAlignmentMarker shared = b.CheckIn();
  // Once `b` is checked in, a writable marker made from that shared implementation comes out null.
  // A readable one made from `b`'s implementation equals the checked-in one.
  EXPECT_TRUE(TDWAlignmentMarker(shared.GetImp(), 1).IsNull());
  TDRAlignmentMarker twin(b.GetImp(), 1);
  EXPECT_EQ(twin, shared);
}

// At version 0x08602000 the source's records are written, followed by a six-byte marker record.
// One version lower, writing fails with 42, writes nothing and logs at level 3, alone or inside a
// cluster.
TEST(AlignmentMarker, SavedOnlyFromItsVersion) {
  DebugCapture capture;
  TDWAlignmentMarker m(GetiL());
  MgErr err = 0;
  size_t leaf = Records(GetiL(), 0x08602000u, &err).size();
  Bytes at = Records(m, 0x08602000u, &err);
  EXPECT_EQ(err, 0);
  // The marker adds exactly six bytes after the records of its Int32 source.
  ASSERT_EQ(at.size(), leaf + 6);
  EXPECT_EQ(Bytes(at.end() - 6, at.end()), FromHex("0006 8065 0000"));

  Bytes before = Records(m, 0x08601FFFu, &err);
  EXPECT_EQ(err, 42);
  EXPECT_TRUE(before.empty());
  EXPECT_TRUE(capture.Contains(3, "Invalid type write"));
  TDWCluster c(nullptr);
  c << GetiL() << m;
  Records(c, 0x08601FFFu, &err);
  EXPECT_EQ(err, 42);
}

// Reads records to the end; answers the last descriptor, or the null TD at
// the first record refused.
TDR ReadBack(Bytes const &bytes, uint32_t version) {
  // The reader sees the bytes at `version`, even when they were written at a newer version.
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  TDR last;
  while (in.Remaining() != 0) {
    // Each pass builds one descriptor from the next record. The loop ends when the input is used
    // up or a record is refused.
    last = r.ConstructEltTD();
    if (last.IsNull()) break;
  }
  return last;
}

// A stream older than markers never holds one (its writer refuses them), so
// a marker record there is refused when read, alone or inside a cluster,
// instead of giving a descriptor that could not be written back.
TEST(AlignmentMarker, ReadOnlyFromItsVersion) {
  TDWAlignmentMarker marker(GetiL());
  TDWCluster cluster(nullptr);
  cluster << GetuB() << marker;
  // Each case names a descriptor, the version the reader claims, and whether reading back must
  // succeed.
  struct Case {
    char const *name;
    TD const *td;
    uint32_t version;
    bool read;
  } const cases[] = {
      {"marker at its version", &marker, 0x08602000u, true},
      {"marker one below", &marker, 0x08601FFFu, false},
      {"marker long before", &marker, 0x08500000u, false},
      {"cluster at its version", &cluster, 0x08602000u, true},
      {"cluster one below", &cluster, 0x08601FFFu, false},
  };
  MgErr err = 0;
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    // Written where markers exist; below it the records differ only in the
    // version the reader holds.
    Bytes records = Records(*c.td, 0x08602000u, &err);
    ASSERT_EQ(err, 0);
    DebugCapture capture;
    // Only the reader's version changes between cases; the bytes are always those of the marker's
    // own version.
    TDR back = ReadBack(records, c.version);
    if (c.read) {
      // A successful read gives a descriptor equal to the checked-in original, and writing it
      // again at that version reproduces the same bytes.
      EXPECT_EQ(back, TDR(c.td->GetImpRaw()->CheckIn(), 1));
      EXPECT_EQ(Records(back, c.version, &err), records);
      EXPECT_EQ(err, 0);
    } else {
      EXPECT_TRUE(back.IsNull());
      // 101 is 0x65, the marker's type code, refused below its version.
      EXPECT_TRUE(capture.Contains(2, "ConstructEltTD(): type code 101 is invalid."));
    }
  }
}

// The child keeps the parent's three members and appends a fourth: a marker whose element is the
// parent itself. A null parent gives a null child.
TEST(AlignmentMarker, InheritingAppendsAMarkerOfTheParent) {
  TDWCluster parent(nullptr);
  parent << GetiL() << GetfD() << GetuB();
  TDRCluster shared = parent.CheckIn();
  TDWCluster child = InheritTDWFromParentTDR(shared);
  ASSERT_EQ(child.GetNumElts(), 4u);
  TDRMultiContainer view(child.GetImp(), 1);
  EXPECT_EQ(TDR(view.GetEltTD(0).GetImpRaw()->CheckIn(), 1), GetiL());
  TDR last = view.GetEltTD(3);
  ASSERT_TRUE(last.IsAlignmentMarker());
  TDRSingleContainer marker(last.GetImp(), 1);
  EXPECT_TRUE(marker.GetEltTD().GetImpRaw()->IsSameAs(*shared.GetImpRaw()));
  EXPECT_TRUE(InheritTDWFromParentTDR(TDRCluster()).IsNull());
}

}  // namespace
