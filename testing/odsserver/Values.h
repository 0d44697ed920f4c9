// testing/odsserver/Values.h - ODS values written as fixture text, and the record's printer of them.
//
// A value is a type name and a text. Single types: string, short, long,
// byte, boolean (0/1), float, double, longlong, date, enum, id (no member),
// complex and dcomplex ("r,i"), extref ("description|mimeType|location").
// A sequence type is "ds_" + a single type (not id): its items separated by
// ';', "~" for the empty sequence.
//
//   ods::TS_Value v = odsserver::MakeValue("ds_long", "1;2;3");
//   odsserver::ShowValue(v);   // "DS_LONG [1,2,3] flag 15"
#pragma once

#include <string>

#include "plugins/Zelt5/idl/ods.hh"

namespace odsserver {

org::asam::ods::TS_Value MakeValue(const std::string &type, const std::string &text);
// Every member with its discriminator name and the flag, independent of the
// plug-in's own trace writers.
// Sequences longer than maxItems show their first items and their length.
std::string ShowValue(const org::asam::ods::TS_Value &value, unsigned maxItems = 0xFFFFFFFFu);

}  // namespace odsserver
