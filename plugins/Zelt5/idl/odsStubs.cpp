// The generated stubs and skeletons. Sequences of the interface's enums are
// bounded here (see SequenceBounds.h): their specialisation needs the enum,
// which only ods.hh declares, and only the generated decoders read them.
#include "plugins/Zelt5/idl/ods.hh"

ODS_IDL_BOUNDED_FIXED_SIZE_SEQUENCE(org::asam::ods::SelOperator, 4, 4)

#include "plugins/Zelt5/idl/odsSK.cc"
