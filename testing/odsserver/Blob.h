// testing/odsserver/Blob.h - the server's one Blob servant, for blob values
// read from instances and for blobs a session makes.
//
// Calls are recorded through the caller's EnterCall under the name given
// ("Blob[3]::get(0, 10)"); append and setHeader change the blob, get outside
// the content throws AO_BAD_PARAMETER, and destroy deactivates it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Structure.h"

namespace odsserver {

class BlobServant : public POA_org::asam::ods::Blob {
 public:
  BlobServant(std::string who, std::string header, std::vector<uint8_t> bytes, EnterCall enter,
              PortableServer::POA_ptr poa);
  // Activates the servant in its POA; the answer is the new reference.
  CORBA::Object_ptr Activate();
  void Content(std::string &header, std::vector<uint8_t> &bytes);
  // The content of a blob this server made; false for another object.
  static bool ContentOf(PortableServer::POA_ptr poa, CORBA::Object_ptr blob, std::string &header,
                        std::vector<uint8_t> &bytes);

  void append(const org::asam::ods::S_BYTE &value) override;
  org::asam::ods::S_BYTE *get(CORBA::Long offset, CORBA::Long length) override;
  char *getHeader() override;
  CORBA::Long getLength() override;
  void setHeader(const char *header) override;
  void destroy() override;

 private:
  std::string who_;
  std::mutex mutex_;
  std::string header_;
  std::vector<uint8_t> bytes_;
  EnterCall enter_;
  PortableServer::POA_var poa_;
  PortableServer::ObjectId_var id_;
};

}  // namespace odsserver
