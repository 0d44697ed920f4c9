// qor/log/AdditionalOutputETW.cpp - string events and the controller's Info masks.
#include "qor/log/AdditionalOutputETW.h"

#include "oslayer/releases.h"

namespace qor::util::file::log {

// A function-local static: it is built once on the first call, with thread-safe initialization,
// and destroyed at process exit.
AdditionalOutputETWImpl &AdditionalOutputETWImpl::GetInstance(const oslayer::etw::ProviderId &provider) {
  static AdditionalOutputETWImpl instance(provider);
  return instance;
}

AdditionalOutputETWImpl::AdditionalOutputETWImpl(const oslayer::etw::ProviderId &provider) : provider_(provider) {}

AdditionalOutputETWImpl::~AdditionalOutputETWImpl() {
  // Zeroing the handle first makes any Write that loads it after this point return early, before
  // the provider is unregistered.
  oslayer::etw::Handle handle = handle_.exchange(0);
  if (handle) oslayer::etw::unregisterProvider(handle);
  oslayer::releases::note("ETW");
  std::lock_guard<std::mutex> guard(attachmentLock_);
  attached_.clear();
}

void AdditionalOutputETWImpl::Attach(IAdditionalOutputCallBack *callback) {
  {
    std::lock_guard<std::mutex> guard(attachmentLock_);
    // A null callback is not stored but still leads to registration below, so Attach(nullptr) only
    // registers the provider.
    if (callback) attached_.insert(callback);
  }
  // Double-checked: the outer load skips the lock once a handle exists, and the inner load keeps
  // two threads from registering twice.
  if (handle_.load() == 0) {
    std::lock_guard<std::mutex> guard(registrationLock_);
    if (handle_.load() == 0) {
      // Registration may call OnControl at once (a controller already
      // waiting), which enables the callback attached above.
      oslayer::etw::Handle handle = oslayer::etw::registerProvider(provider_, &OnControl, this);
      handle_.store(handle);
      // After a successful registration the callback is enabled only through OnControl. When
      // registration fails (handle 0) or a handle already existed, control reaches the line below
      // and the current state is applied directly.
      if (handle) return;
    }
  }
  if (callback && enabled_.load()) callback->Enable(mask_.load());
}

void AdditionalOutputETWImpl::Detach(IAdditionalOutputCallBack *callback) {
  std::lock_guard<std::mutex> guard(attachmentLock_);
  attached_.erase(callback);
}

void AdditionalOutputETWImpl::Write(const unsigned &type, const int &keyword, const char16_t *text) {
  oslayer::etw::Handle handle = handle_.load();
  if (!enabled_.load() || handle == 0) return;
  uint8_t level;
  switch (type) {
    case kTypeWarning: level = 3; break;
    case kTypeError: level = 2; break;
    case kTypeFatal: level = 1; break;
    default: level = 4; break;
  }
  // A requested level of 0 lets every line through. Otherwise a higher number means less severe,
  // so with 3 requested an Info line (4) is dropped and warning, error and fatal lines (3, 2, 1)
  // pass.
  uint8_t requested = requestedLevel_.load();
  if (requested != 0 && level > requested) return;
  // Sign-extended: the keyword of Info level 31 sets bits 31 to 63.
  uint64_t keyword64 = static_cast<uint64_t>(static_cast<int64_t>(keyword));
  oslayer::etw::writeString(handle, level, keyword64, text);
}

void AdditionalOutputETWImpl::OnControl(uint32_t code, uint8_t level, uint64_t keyword, void *context) {
  // context is the this pointer given to registerProvider in Attach. Codes other than enable and
  // disable are ignored.
  auto *self = static_cast<AdditionalOutputETWImpl *>(context);
  if (code == oslayer::etw::kControlEnable) {
    self->OnEnable(level, static_cast<uint32_t>(keyword));
  } else if (code == oslayer::etw::kControlDisable) {
    self->OnDisable();
  }
}

void AdditionalOutputETWImpl::OnEnable(uint8_t level, uint32_t keyword) {
  enabled_ = true;
  requestedLevel_ = level;
  unsigned mask = 0;
  // Level 5 with keyword 0 gives 0x7FFFFFFF, which is Info levels 0 to 30. Level 2 gives 0, so
  // attached logs build no Info lines.
  if (level == 0 || level > 3) mask = keyword != 0 ? keyword : 0x7FFFFFFFu;
  mask_ = mask;
  std::lock_guard<std::mutex> guard(attachmentLock_);
  // Callbacks run under attachmentLock_, so a concurrent Attach or Detach waits until every
  // attached log has the new mask.
  for (IAdditionalOutputCallBack *callback : attached_) callback->Enable(mask);
}

void AdditionalOutputETWImpl::OnDisable() {
  enabled_ = false;
  requestedLevel_ = 0;
  std::lock_guard<std::mutex> guard(attachmentLock_);
  for (IAdditionalOutputCallBack *callback : attached_) callback->Disable();
}

}  // namespace qor::util::file::log
