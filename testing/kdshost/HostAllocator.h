// testing/kdshost/HostAllocator.h - the storage-interface host's allocator, as a test host exports it.
//
// A program that links this object library (with exports enabled, i.e.
// -rdynamic) exports DaNew and DaDelete with the host's contract: typed
// arrays, constructed empty strings for type 8, time values for type 7.
// The plug-in code finds them by name in the program's module:
//
//   DcPluginLib::BindHostAllocator(oslayer::module::programModule());
//
// Every buffer carries a header with its type and count, so DaDelete can
// destroy strings and check that it gets the type DaNew was given.
#pragma once

namespace suite_testing::kdshost {

// The next `count` calls of DaNew answer null, as a host out of memory does.
void FailNextAllocations(int count);
// Buffers DaNew handed out that DaDelete has not taken back yet.
int LiveBuffers();
// DaDelete calls whose type differed from the buffer's DaNew type.
int TypeMismatches();

}  // namespace suite_testing::kdshost
