// What the refnum benchmarks share: the named clusters their lists hold and
// the protobuf peer of a list of 1,000 element types (a file of 1,000
// message types serialized, parsed and built).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#ifdef BENCH_WITH_PROTOBUF
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#endif

#include "bench/support/Check.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/numeric/TDNumeric.h"

namespace bench_support {

inline constexpr int kRefnumListSize = 1000;

// A cluster {Int32, Float64} named "element<n>", checked in.
inline TDR NamedClusterOf(int n) {
  TDWCluster c(nullptr);
  c << GetiL() << GetfD();
  bench_support::Check(c.SetName("element" + std::to_string(n)));
  return c.CheckIn();
}

#ifdef BENCH_WITH_PROTOBUF
inline google::protobuf::FileDescriptorProto ThousandMessages() {
  google::protobuf::FileDescriptorProto file;
  file.set_name("refnums.proto");
  file.set_package("bench");
  for (int i = 0; i < kRefnumListSize; ++i) {
    auto *m = file.add_message_type();
    m->set_name("Element" + std::to_string(i));
    auto *a = m->add_field();
    a->set_name("a");
    a->set_number(1);
    a->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
    auto *b = m->add_field();
    b->set_name("b");
    b->set_number(2);
    b->set_type(google::protobuf::FieldDescriptorProto::TYPE_DOUBLE);
  }
  return file;
}

inline void ProtobufSerializeParseBuild(benchmark::State &state) {
  google::protobuf::FileDescriptorProto file = ThousandMessages();
  for (auto _ : state) {
    std::string bytes = file.SerializeAsString();
    google::protobuf::FileDescriptorProto back;
    back.ParseFromString(bytes);
    google::protobuf::DescriptorPool pool;
    benchmark::DoNotOptimize(pool.BuildFile(back));
  }
}
#endif

}  // namespace bench_support
