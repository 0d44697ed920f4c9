// testing/odsserver/Instances.h - instances with values of every type, served one by one.
//
// A values file, UTF-8, one record per line, fields separated by tabs:
//
//   value	<iid>	<attribute>	<type>	<text>          a value of Values.h
//   invalid	<iid>	<attribute>	<type>	<text>        the same with flag 0
//   blob	<iid>	<attribute>	<header>	<content>      content as text, "~" for none
//   nullblob	<iid>	<attribute>
//   generate	<iid>	<attribute>	ds_double|ds_string	<count>
//
// Generated values follow a rule and are never stored as files: double i
// is i * 0.5, string i is "\u00e4\u00f6" followed by i. Every instance is an
// InstanceElement object whose getValue, getValueSeq and setValueSeq are
// recorded; a blob value is a new Blob object at every read, its calls
// recorded too. `programmed` runs after the record line of getValue,
// getValueSeq and setValueSeq, before their work: it may throw the call's
// programmed failure or end the process.
#pragma once

#include <functional>
#include <string>

#include <omniORB4/CORBA.h>

namespace odsserver {

// Activates the instances of the values file in the POA; answers one line
// "<iid> <IOR>" per instance, or empty with error set.
std::string ServeInstances(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, const std::string &valuesText,
                           std::function<void(const std::string &)> record, std::string &error,
                           std::function<void(const std::string &who, const std::string &op)> programmed = {});

}  // namespace odsserver
