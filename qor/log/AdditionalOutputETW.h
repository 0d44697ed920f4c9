// qor/log/AdditionalOutputETW.h - the event-tracing output shared by every log of a process.
//
// Lines go out as string events of the process's provider while a trace
// controller has it enabled; the controller's level and keyword also set
// the Info mask of every attached log (level 0 or above 3: the keyword's
// low 32 bits, or 0x7FFFFFFF for keyword 0; levels 1 to 3: mask 0), and
// disabling sets the mask to 0.
//
//   auto &etw = AdditionalOutputETWImpl::GetInstance(kProviderId);
//   unsigned mask = 0;
//   ILogImp log(nullptr, u"Zelt5", mask, &etw);
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "oslayer/etw.h"
#include "qor/log/Log.h"

namespace qor::util::file::log {

class AdditionalOutputETWImpl final : public IAdditionalOutput {
 public:
  // The process-wide instance, made by the first call with that call's
  // provider identity; later calls ignore theirs.
  static AdditionalOutputETWImpl &GetInstance(const oslayer::etw::ProviderId &provider);

  void Write(const unsigned &type, const int &keyword, const char16_t *text) override;
  void Attach(IAdditionalOutputCallBack *callback) override;
  void Detach(IAdditionalOutputCallBack *callback) override;

  bool IsEnabled() const { return enabled_.load(); }
  unsigned Mask() const { return mask_.load(); }

  explicit AdditionalOutputETWImpl(const oslayer::etw::ProviderId &provider);
  ~AdditionalOutputETWImpl();
  AdditionalOutputETWImpl(const AdditionalOutputETWImpl &) = delete;
  AdditionalOutputETWImpl &operator=(const AdditionalOutputETWImpl &) = delete;

 private:
  static void OnControl(uint32_t code, uint8_t level, uint64_t keyword, void *context);
  void OnEnable(uint8_t level, uint32_t keyword);
  void OnDisable();

  std::atomic<bool> enabled_{false};
  std::atomic<uint8_t> requestedLevel_{0};
  std::atomic<unsigned> mask_{0};
  oslayer::etw::ProviderId provider_;
  std::mutex registrationLock_;
  std::atomic<oslayer::etw::Handle> handle_{0};
  std::mutex attachmentLock_;
  std::set<IAdditionalOutputCallBack *> attached_;
};

}  // namespace qor::util::file::log
