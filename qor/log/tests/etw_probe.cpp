// Builds the event-tracing output and one log as a deliverable does, writes
// an Info line of level 3 and an error, and prints the log's Info mask and
// outputs, so a test can run it under a controller's environment.
#include <cstdio>

#include "qor/log/AdditionalOutputETW.h"
#include "qor/log/LogImp.h"

int main() {
  using namespace qor::util::file::log;
  const oslayer::etw::ProviderId provider{0x613A9A5F, 0xA60A, 0x4B46, {0xA1, 0x28, 0xD6, 0xB1, 0x45, 0x6A, 0x52, 0xDD}};
  unsigned mask = 0;
  ILogImp log(nullptr, u"probe", mask, &AdditionalOutputETWImpl::GetInstance(provider));
  log.Info("probe.cpp", 1, 3u) << u"info three";
  log.Error("probe.cpp", 2) << u"an error";
  std::printf("mask=0x%X outputs=0x%X\n", log.GetInfoMask(), log.GetOutputs());
  return 0;
}
