// The plug-in's entry points given a handle that is no live driver: the null
// CreateDriverObject answers for a host status that is not 0, something that
// never was a driver, and a driver already deleted. Each answers the
// invalid-input status and touches nothing behind the handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "qor/kelp/StringBase.h"
#include "testing/support/TestSupport.h"

namespace {

using DataCache::ToIntMsgDa;
using Driver = void *;

// The plug-in as the host loaded it (kept loaded for the program's life).
void *g_plugin = nullptr;

// A status no entry point sets by itself, so a call that does not answer is seen.
constexpr DataCache::cErrCodeDa kUntouched = DataCache::eNotImplementedDa;

// An entry point of the loaded plug-in; a missing one fails the test.
template <class Fn>
Fn Find(const char *name) {
  // Looks the exported name up in the module SetUpTestSuite loaded; the caller supplies the
  // function type through the template argument.
  void *entry = oslayer::module::symbol(g_plugin, name);
  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void;
  // a missing name is recorded as a failure with the name attached.
  EXPECT_NE(nullptr, entry) << name;
  // Turns the symbol's object pointer into the function pointer type the caller asked for, so each
  // call site spells out the signature it passes arguments by.
  return reinterpret_cast<Fn>(entry);
}

// Fixture for both tests: the plug-in is loaded and initialised once for the suite and reached
// through g_plugin by every Find call.
class EntryPoints : public ::testing::Test {
 protected:
  // Runs once before the first test: load the built library, bind the host allocator to this
  // program, then call DriverInit. Drivers are only created after all three.
  static void SetUpTestSuite() {
    std::string error;
    // On failure, error holds the loader's message, which the assertion below prints.
    g_plugin = oslayer::module::load(suite_testing::builtProgram("libodsplug.so"), &error);
    ASSERT_NE(nullptr, g_plugin) << error;
    // The program's own module handle; it is bound as the host allocator's module and its address
    // is DriverInit's first argument.
    void *self = oslayer::module::programModule();
    DcPluginLib::BindHostAllocator(self);
    ToIntMsgDa status;
    // Initialises the plug-in with 0 as the second argument; anything but eOkDa fails the suite's
    // setup before any test runs.
    Find<void (*)(void **, int16_t, ToIntMsgDa *)>("KDS_102_DriverInit")(&self, 0, &status);
    ASSERT_EQ(DataCache::eOkDa, status.GetCode());
  }

  // Creates a driver the way a host would, handing in the host's current status code. The handle
  // starts as 1, not null, so a null result proves CreateDriverObject wrote it.
  static Driver Create(DataCache::cErrCodeDa incoming) {
    Driver driver = reinterpret_cast<Driver>(uintptr_t(1));
    // The incoming code is what CreateDriverObject sees as the host's status; the refusal test
    // passes eWrongInputDa here and expects a null handle back.
    ToIntMsgDa status(incoming);
    Find<void (*)(Driver *, ToIntMsgDa *)>("KDS_102_CreateDriverObject")(&driver, &status);
    return driver;
  }
  // The entry point takes only the handle and reports nothing, so there is no status to check
  // here.
  static void Delete(Driver driver) { Find<void (*)(Driver)>("KDS_102_DeleteDriverObject")(driver); }
};

// One call of an entry point with the handle; false for the entry points
// without a status (they can only do nothing).
using Call = bool (*)(Driver, ToIntMsgDa *);


// One row per exported entry point: the name labels the trace and the call runs it with a given
// handle and status.
struct Case {
  const char *name;
  Call call;
};

// The arguments besides the handle are harmless but real: a call that got
// past the handle would act on them.
const Case kCases[] = {
    {"KDS_102_Initialize", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, ToIntMsgDa *)>("KDS_102_Initialize")(d, s);
       return true;
     }},
    {"KDS_102_SetParameter", [](Driver d, ToIntMsgDa *s) {
       // A real parameter text, so a call that got past the handle would change a driver setting
       // rather than fail on empty input.
       const qor::kelp::StringBase text(u"<usequerytobrowse>yes</usequerytobrowse>");
       Find<void (*)(Driver, const qor::kelp::StringBase *, ToIntMsgDa *)>("KDS_102_SetParameter")(d, &text, s);
       return true;
     }},
    {"KDS_102_GetParameter", [](Driver d, ToIntMsgDa *s) {
       qor::kelp::StringBase request(u"<method><FilePathGet></FilePathGet></method>");
       Find<void (*)(Driver, qor::kelp::StringBase *, ToIntMsgDa *)>("KDS_102_GetParameter")(d, &request, s);
       return true;
     }},
    {"KDS_102_LoadModel", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, void *, int32_t, ToIntMsgDa *)>("KDS_102_LoadModel")(d, nullptr, nullptr, 0, s);
       return true;
     }},
    {"KDS_102_SaveModel", [](Driver d, ToIntMsgDa *s) {
       // The 1 is the last integer argument; together with the null pointers it only has to pass
       // the signature, as the handle must be refused first.
       Find<void (*)(Driver, void *, void *, int32_t, ToIntMsgDa *)>("KDS_102_SaveModel")(d, nullptr, nullptr, 1, s);
       return true;
     }},
    {"KDS_102_SetDefaults", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, const void *, int32_t, ToIntMsgDa *)>("KDS_102_SetDefaults")(d, nullptr, 0, s);
       return true;
     }},
    {"KDS_102_CountInstances", [](Driver d, ToIntMsgDa *s) {
       // Preset to 7; still 7 afterwards means the entry point wrote no count for the bad handle.
       uint32_t count = 7;
       Find<void (*)(Driver, void *, void *, uint32_t *, ToIntMsgDa *)>("KDS_102_CountInstances")(d, nullptr, nullptr,
                                                                                                  &count, s);
       EXPECT_EQ(7u, count);
       return true;
     }},
    {"KDS_102_GetInstance", [](Driver d, ToIntMsgDa *s) {
       // Same check as the count: the position must come back unchanged.
       int32_t position = 7;
       Find<void (*)(Driver, void *, void *, int32_t, int32_t, int32_t *, void *, ToIntMsgDa *)>(
           "KDS_102_GetInstance")(d, nullptr, nullptr, 0, 1, &position, nullptr, s);
       EXPECT_EQ(7, position);
       return true;
     }},
    {"KDS_102_CreateInstance", [](Driver d, ToIntMsgDa *s) {
       // The out pointer points at itself as a marker that no instance pointer could be; the
       // expectation below shows it was not overwritten.
       void *out = &out;
       Find<void (*)(Driver, void **, void *, void *, void *, ToIntMsgDa *)>("KDS_102_CreateInstance")(
           d, &out, nullptr, nullptr, nullptr, s);
       EXPECT_EQ(static_cast<void *>(&out), out);
       return true;
     }},
    {"KDS_102_MakeExtern", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, void *, ToIntMsgDa *)>("KDS_102_MakeExtern")(d, nullptr, nullptr, s);
       return true;
     }},
    {"KDS_102_MakeIntern", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, int32_t, void **, ToIntMsgDa *)>("KDS_102_MakeIntern")(d, nullptr, 0, nullptr, s);
       return true;
     }},
    {"KDS_102_DeleteInstance", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, ToIntMsgDa *)>("KDS_102_DeleteInstance")(d, nullptr, s);
       return true;
     }},
    {"KDS_102_GetValues", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, void *, ToIntMsgDa *)>("KDS_102_GetValues")(d, nullptr, nullptr, s);
       return true;
     }},
    {"KDS_102_SetValues", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, void *, ToIntMsgDa *)>("KDS_102_SetValues")(d, nullptr, nullptr, s);
       return true;
     }},
    {"KDS_102_CountValues", [](Driver d, ToIntMsgDa *s) {
       int32_t count = 7;
       Find<void (*)(Driver, void *, void *, int32_t *, ToIntMsgDa *)>("KDS_102_CountValues")(d, nullptr, nullptr,
                                                                                              &count, s);
       EXPECT_EQ(7, count);
       return true;
     }},
    {"KDS_102_SetChannelLength", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, void *, uint32_t, ToIntMsgDa *)>("KDS_102_SetChannelLength")(d, nullptr, nullptr,
                                                                                                  4, s);
       return true;
     }},
    {"KDS_102_InsertInChannel", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, void *, int32_t, int32_t, ToIntMsgDa *)>("KDS_102_InsertInChannel")(
           d, nullptr, nullptr, 0, 1, s);
       return true;
     }},
    {"KDS_102_DeleteInChannel", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, void *, int32_t, int32_t, ToIntMsgDa *)>("KDS_102_DeleteInChannel")(
           d, nullptr, nullptr, 0, 1, s);
       return true;
     }},
    {"KDS_102_Refresh", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, ToIntMsgDa *)>("KDS_102_Refresh")(d, s);
       return true;
     }},
    {"KDS_102_GetPersistentInstanceKey", [](Driver d, ToIntMsgDa *s) {
       // The key string is preset; comparing afterwards shows the entry point left it unchanged.
       qor::kelp::StringBase key(u"kept");
       Find<void (*)(Driver, void *, qor::kelp::StringBase *, ToIntMsgDa *)>("KDS_102_GetPersistentInstanceKey")(
           d, nullptr, &key, s);
       EXPECT_EQ(0, key.Compare(u"kept"));
       return true;
     }},
    {"KDS_102_GetInstanceByPersistentInstanceKey", [](Driver d, ToIntMsgDa *s) {
       const qor::kelp::StringBase key(u"1:2");
       // Self-pointing marker again, with a well-formed key text so only the handle stands between
       // the call and a lookup.
       void *out = &out;
       Find<void (*)(Driver, const qor::kelp::StringBase *, void **, ToIntMsgDa *)>(
           "KDS_102_GetInstanceByPersistentInstanceKey")(d, &key, &out, s);
       EXPECT_EQ(static_cast<void *>(&out), out);
       return true;
     }},
    {"KDS_102_SwitchLoggingOff", [](Driver d, ToIntMsgDa *) {
       // Called through a variadic pointer type with only the handle; there is no status, so the
       // row answers false and only the foreign bytes are checked.
       Find<void (*)(Driver, ...)>("KDS_102_SwitchLoggingOff")(d);
       return false;
     }},
    {"KDS_102_SetLoggingParameters", [](Driver d, ToIntMsgDa *) {
       Find<void (*)(Driver, ...)>("KDS_102_SetLoggingParameters")(d);
       return false;
     }},
    {"KDS_102_GetPluginDescription", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, void *, ToIntMsgDa *)>("KDS_102_GetPluginDescription")(d, nullptr, nullptr, s);
       return true;
     }},
    {"KDS_102_GetPluginFullFilePath", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, ToIntMsgDa *)>("KDS_102_GetPluginFullFilePath")(d, nullptr, s);
       return true;
     }},
    {"KDS_102_DetermineSupportedFilterOp", [](Driver d, ToIntMsgDa *s) {
       const int32_t op = 13;
       // The result is preset to 7 so an answer written despite the bad handle is seen.
       int32_t result = 7;
       Find<void (*)(Driver, const int32_t *, int32_t *, ToIntMsgDa *)>("KDS_102_DetermineSupportedFilterOp")(
           d, &op, &result, s);
       EXPECT_EQ(7, result);
       return true;
     }},
    {"KDS_102_DetermineSupportedFunctions", [](Driver d, ToIntMsgDa *s) {
       const int32_t function = 7;
       int32_t result = 7;
       Find<void (*)(Driver, const int32_t *, int32_t *, ToIntMsgDa *)>("KDS_102_DetermineSupportedFunctions")(
           d, &function, &result, s);
       EXPECT_EQ(7, result);
       return true;
     }},
    {"KDS_102_IsInstanceIdValid", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, uint64_t, ToIntMsgDa *)>("KDS_102_IsInstanceIdValid")(d, 77, s);
       return true;
     }},
    {"KDS_102_QueryInterface", [](Driver d, ToIntMsgDa *s) {
       // A value-initialised interface id, paired with a self-pointing out pointer.
       const DataCache::InterfaceIdDa unknown{};
       void *out = &out;
       Find<void (*)(Driver, const DataCache::InterfaceIdDa *, void **, ToIntMsgDa *)>("KDS_102_QueryInterface")(
           d, &unknown, &out, s);
       EXPECT_EQ(nullptr, out);  // the out pointer is cleared before the handle is looked at
       return true;
     }},
    {"KDS_102_RefreshInstances", [](Driver d, ToIntMsgDa *s) {
       Find<void (*)(Driver, void *, ToIntMsgDa *)>("KDS_102_RefreshInstances")(d, nullptr, s);
       return true;
     }},
    {"KDS_102_DeleteDriverObject", [](Driver d, ToIntMsgDa *) {
       Find<void (*)(Driver)>("KDS_102_DeleteDriverObject")(d);
       return false;
     }},
};

// Every row of kCases is run against each of three handles that are no live driver: a refused
// creation, arbitrary memory and a deleted driver.
TEST_F(EntryPoints, EveryEntryPointRefusesAHandleThatIsNoLiveDriver) {
  // What a host holds after CreateDriverObject refused: null.
  const Driver refused = Create(DataCache::eWrongInputDa);
  ASSERT_EQ(nullptr, refused);
  // Something that never was a driver; its bytes must stay as they are.
  unsigned char foreign[256];
  std::memset(foreign, 0xA5, sizeof foreign);
  unsigned char before[sizeof foreign];
  std::memcpy(before, foreign, sizeof foreign);
  // A driver already deleted: any look behind the handle reads freed memory.
  const Driver deleted = Create(DataCache::eOkDa);
  ASSERT_NE(nullptr, deleted);
  Delete(deleted);

  const struct {
    const char *what;
    Driver handle;
  } handles[] = {{"refused", refused}, {"foreign", foreign}, {"deleted", deleted}};
  for (const auto &h : handles) {
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(h.what) + " " + c.name);
      // Starting from kUntouched means an entry point that returns without setting any status
      // fails the check, not only one that sets the wrong code.
      ToIntMsgDa status(kUntouched);
      // Rows answering false have no status argument; for them only the byte comparison below
      // applies.
      if (c.call(h.handle, &status)) {
        EXPECT_EQ(DataCache::eWrongInputDa, status.GetCode());
      }
      // Checked after every single call, so the scoped trace names the first handle and entry
      // point that changed the bytes.
      EXPECT_EQ(0, std::memcmp(before, foreign, sizeof foreign));
    }
  }
}

// Counterpart to the refusal test: with a live handle the same entry points answer eOkDa, so the
// refusals above are not a blanket failure.
TEST_F(EntryPoints, ALiveDriverStillAnswers) {
  const Driver driver = Create(DataCache::eOkDa);
  ASSERT_NE(nullptr, driver);
  ToIntMsgDa status(kUntouched);
  const int32_t op = 13;
  // Preset to -1 so the check below can see that the live driver wrote a result.
  int32_t result = -1;
  Find<void (*)(Driver, const int32_t *, int32_t *, ToIntMsgDa *)>("KDS_102_DetermineSupportedFilterOp")(
      driver, &op, &result, &status);
  EXPECT_EQ(DataCache::eOkDa, status.GetCode());
  EXPECT_NE(-1, result);
  // Reset before the next call so the previous eOkDa cannot hide a call that sets nothing.
  status = ToIntMsgDa(kUntouched);
  Find<void (*)(Driver, uint64_t, ToIntMsgDa *)>("KDS_102_IsInstanceIdValid")(driver, 77, &status);
  EXPECT_EQ(DataCache::eOkDa, status.GetCode());
  // The driver is deleted here because no later code in this test uses it.
  Delete(driver);
}

}  // namespace
