/*
 * Tests the context base class and RunContextCall through ProbeContext. Each of its four
 * operations runs a body the test sets, inside RunContextCall, which counts and times into the
 * Bench slot of that operation. The tests cover interface lookup and reference counting. They
 * check that foreign exceptions come out as DataCache::cErrCodeDa codes with log lines. They check
 * that two contexts sharing one Bench add into the same counters, and that entry lines appear only
 * when the log mask has bit 0x4.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/plugin/data/Zelt5ContextFrame.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"

namespace {

using DataCache::cErrCodeDa;
using DataCache::ToIntMsgDa;
using Zelt5::ContextOperation;

// The context entries of a driver's benchmark record.
struct Bench {
  // There is one slot for each of the four ContextOperation values, indexed by int(op).
  uint32_t calls[4] = {};
  double seconds[4] = {};
};

// A context whose bodies do what the test tells them.
class ProbeContext : public Zelt5::ContextBase {
 public:
  ProbeContext(qor::util::file::log::ILog &log, Bench &bench, bool &destroyed)
      : log_(log), bench_(bench), destroyed_(destroyed) {}
  // The flag lets a test see exactly when the last Release destroyed the object.
  ~ProbeContext() override { destroyed_ = true; }

  void List(DataCache::ToValueContainerDa &) override { Run(ContextOperation::kList, u"ProbeContext::List"); }
  void Set(int32_t, DataCache::ToNamedValueDa **) override { Run(ContextOperation::kSet, u"ProbeContext::Set"); }
  void Get(int32_t, DataCache::ToNamedValueDa **) override { Run(ContextOperation::kGet, u"ProbeContext::Get"); }
  void Remove(const qor::kelp::StringBase &) override { Run(ContextOperation::kRemove, u"ProbeContext::Remove"); }

  // By default the body does nothing, so calls succeed; tests replace it to throw.
  std::function<void()> body = [] {};

 private:
  void Run(ContextOperation op, const char16_t *text) {
    const int i = int(op);
    // The counters are passed by reference, so every context on one Bench adds into the same slot.
    // The body is read when the call runs, so a body set later is used.
    Zelt5::RunContextCall(log_, bench_.calls[i], &bench_.seconds[i], op, text, [&] { body(); });
  }
  qor::util::file::log::ILog &log_;
  Bench &bench_;
  bool &destroyed_;
};

// The object starts at a count of 1, and the two successful QueryInterface calls raise it to 3. So
// the releases read 2, 1 and 0, and only the last one destroys it.
TEST(ContextFrame, IdentityAndReferenceCount) {
  zelt5_test::CapturedLog log;
  Bench bench;
  bool destroyed = false;
  auto *context = new ProbeContext(log.log(), bench, destroyed);
  // out starts non-null so the test can show that a failed lookup clears it.
  void *out = reinterpret_cast<void *>(1);
  EXPECT_EQ(0, context->QueryInterface(DataCache::plugin::kIContextId, &out));
  EXPECT_EQ(static_cast<DataCache::plugin::IContext *>(context), out);
  EXPECT_EQ(0, context->QueryInterface(DataCache::plugin::kIUnknownId, &out));
  DataCache::InterfaceIdDa other = DataCache::plugin::kIContextId;
  // Flipping one bit of the last byte shows that ids must match exactly.
  other.data4[7] ^= 1;
  EXPECT_EQ(int32_t(0x80004002u), context->QueryInterface(other, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(2u, context->Release());
  EXPECT_EQ(1u, context->Release());
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(0u, context->Release());
  EXPECT_TRUE(destroyed);
}

// std::bad_alloc comes out as eWrongInterfaceDa and CORBA::COMM_FAILURE as eInterfaceDataErrorDa.
// A thrown cErrCodeDa passes through, and its number and name appear in the log line.
TEST(ContextFrame, CountsTimesAndTranslates) {
  zelt5_test::CapturedLog log(0x4);  // Info level 2 on: the entry lines show
  Bench bench;
  bool destroyed = false;
  auto *first = new ProbeContext(log.log(), bench, destroyed);
  auto *second = new ProbeContext(log.log(), bench, destroyed);

  first->Get(0, nullptr);
  // With bit 0x4 set, a successful call's last line is its entry line, ending in the text.
  EXPECT_TRUE(log.LastEndsWith(u"ProbeContext::Get"));

  first->body = [] { throw std::bad_alloc(); };
  try {
    first->Set(1, nullptr);
    ADD_FAILURE() << "Set let nothing out";
  } catch (const cErrCodeDa code) {
    EXPECT_EQ(DataCache::eWrongInterfaceDa, code);
  }
  EXPECT_TRUE(log.LastEndsWith(u"Unhandled exception in Context_Set occured!"));

  second->body = [] { throw CORBA::COMM_FAILURE(); };
  try {
    second->Get(1, nullptr);
    ADD_FAILURE() << "Get let nothing out";
  } catch (const cErrCodeDa code) {
    EXPECT_EQ(DataCache::eInterfaceDataErrorDa, code);
  }

  second->body = [] { throw DataCache::eInterfaceListDataErrorDa; };
  EXPECT_THROW(second->Remove(qor::kelp::StringBase(u"DEBUGLEVEL")), cErrCodeDa);
  EXPECT_TRUE(log.LastEndsWith(u"Exception in Context_Remove: DataCache::cErrCodeDa (Status(73=eInterfaceListDataErrorDa))"));

  // Both contexts count into the one record of their driver.
  EXPECT_EQ(2u, bench.calls[int(ContextOperation::kGet)]);
  // Set is counted although its body threw, and Get counts both the success and the failure, so
  // counting does not depend on the outcome.
  EXPECT_EQ(1u, bench.calls[int(ContextOperation::kSet)]);
  EXPECT_EQ(1u, bench.calls[int(ContextOperation::kRemove)]);
  EXPECT_EQ(0u, bench.calls[int(ContextOperation::kList)]);
  // Time is recorded even for the throwing call. Only >= 0 is checked, because a short call may
  // measure zero.
  EXPECT_GE(bench.seconds[int(ContextOperation::kSet)], 0.0);
  first->Release();
  second->Release();
}

// Mask 0x3 lacks bit 0x4, so List runs and is counted but writes no log line at all.
TEST(ContextFrame, EntryLineOnlyAtDebugLevelThree) {
  zelt5_test::CapturedLog log(0x3);
  Bench bench;
  bool destroyed = false;
  auto *context = new ProbeContext(log.log(), bench, destroyed);
  DataCache::ToValueContainerDa names;
  context->List(names);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(1u, bench.calls[int(ContextOperation::kList)]);
  context->Release();
}

}  // namespace
