// A host built against the installed suite only: the core runtime and the
// type library (a cluster's data size), the plug-in's host SDK (a time value
// to ODS text) and the stand-in layer (a text without variables expanded).
// Prints one line a part; exit code 0 when every answer is the expected one.
#include <cstdio>
#include <cstring>
#include <string>

#include "fundo/startup/ServiceRegistry.h"
#include "oslayer/registry.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"

int main() {
  if (FundoStartServices() != mgNoErr) return 1;
  IServiceObject *table[] = {TypeManagerService(), nullptr};
  IServiceRegistry *registry = ServiceRegistryCreate(table);
  if (registry == nullptr || registry->StartAll() != mgNoErr) return 2;
  int size = 0;
  {
    TDWCluster cluster(nullptr);
    cluster << GetiL() << GetfD();
    size = cluster.CheckIn().DataSizeCore(nullptr);
  }
  // The run already has its answer; stopping only releases.
  (void)registry->StopAll();
  registry->Release();
  (void)FundoStopServices();  // always 0
  std::printf("cluster data size %d\n", size);

  char text[Zelt5::Timestamp::kOdsDateLength + 1] = {};
  Zelt5::Timestamp("20200101120000500").ToOdsString(Zelt5::Timestamp::kOdsDateLength, text);
  std::printf("timestamp %s\n", text);
  const std::string plain = oslayer::reg::expandEnvironmentStrings("host");
  std::printf("expanded %s\n", plain.c_str());
  return size > 0 && std::strcmp(text, "20200101120000500000000") == 0 && plain == "host" ? 0 : 3;
}
