// testing/odsserver/Blob.cpp - the Blob servant (see Blob.h).
#include "testing/odsserver/Blob.h"

#include <algorithm>

#include "testing/odsserver/Record.h"

namespace ods = org::asam::ods;

namespace odsserver {

// The POA is duplicated and held here, so the servant can deactivate itself in destroy without
// depending on the caller's reference.
BlobServant::BlobServant(std::string who, std::string header, std::vector<uint8_t> bytes, EnterCall enter,
                         PortableServer::POA_ptr poa)
    : who_(std::move(who)), header_(std::move(header)), bytes_(std::move(bytes)), enter_(std::move(enter)),
      poa_(PortableServer::POA::_duplicate(poa)) {}

// The POA takes its own reference on activation, and _remove_ref drops the constructor's initial
// one. After deactivation the POA releases the servant and it is deleted, so Activate belongs
// right after construction.
CORBA::Object_ptr BlobServant::Activate() {
  id_ = poa_->activate_object(this);
  _remove_ref();  // the POA owns it now
  return poa_->id_to_reference(id_.in());
}

void BlobServant::Content(std::string &header, std::vector<uint8_t> &bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  header = header_;
  bytes = bytes_;
}

bool BlobServant::ContentOf(PortableServer::POA_ptr poa, CORBA::Object_ptr blob, std::string &header,
                            std::vector<uint8_t> &bytes) {
  // A nil reference answers false without asking the POA.
  if (CORBA::is_nil(blob)) return false;
  try {
    // reference_to_servant throws for references this POA does not serve; the catch below turns
    // that into false.
    PortableServer::ServantBase_var servant = poa->reference_to_servant(blob);
    auto *b = dynamic_cast<BlobServant *>(servant.in());
    if (b == nullptr) return false;
    b->Content(header, bytes);
    return true;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

void BlobServant::append(const ods::S_BYTE &value) {
  // A true from enter_ means a programmed nil answer, and append then leaves the content
  // unchanged.
  if (enter_(who_, "append", std::to_string(value.length()))) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const CORBA::Octet *data = value.get_buffer();
  bytes_.insert(bytes_.end(), data, data + value.length());
}

ods::S_BYTE *BlobServant::get(CORBA::Long offset, CORBA::Long length) {
  // A nil answer of this call is an empty sequence.
  if (enter_(who_, "get", std::to_string(offset) + ", " + std::to_string(length))) return new ods::S_BYTE;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t size = static_cast<int64_t>(bytes_.size());
  // The sum is widened to 64 bits so large offsets cannot overflow. With 10 bytes, get(8, 3)
  // throws because 11 > 10, while get(10, 0) answers an empty sequence.
  if (offset < 0 || length < 0 || int64_t{offset} + length > size) {
    throw ods::AoException(ods::AO_BAD_PARAMETER, ods::ERROR, 0,
                           ("range " + std::to_string(offset) + ", " + std::to_string(length) + " outside " +
                            std::to_string(size))
                               .c_str());
  }
  auto *out = new ods::S_BYTE;
  out->length(static_cast<CORBA::ULong>(length));
  if (length > 0) std::copy(bytes_.data() + offset, bytes_.data() + offset + length, out->get_buffer());
  return out;
}

char *BlobServant::getHeader() {
  if (enter_(who_, "getHeader", "")) return CORBA::string_dup("");
  std::lock_guard<std::mutex> lock(mutex_);
  return CORBA::string_dup(header_.c_str());
}

CORBA::Long BlobServant::getLength() {
  // The recorder's answer is ignored here, so getLength always reports the real length.
  enter_(who_, "getLength", "");
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<CORBA::Long>(bytes_.size());
}

void BlobServant::setHeader(const char *header) {
  enter_(who_, "setHeader", Quote(header));
  std::lock_guard<std::mutex> lock(mutex_);
  header_ = header;
}

void BlobServant::destroy() {
  enter_(who_, "destroy", "");
  try {
    // A second destroy would find the object inactive; that exception is swallowed.
    poa_->deactivate_object(id_.in());
  } catch (const CORBA::Exception &) {
  }
}

}  // namespace odsserver
