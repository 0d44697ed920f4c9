// fundo/TrackedMalloc.h - the core runtime's own malloc and free.
//
// The runtime library's functions, wrapped so that under
// "VXGuardBytes_NewDelete=check" (or "VXGuardBytes=check") every block carries
// the guard header and trailer and is checked when freed. The global new and
// delete of programs that link the core statically go through them, and so
// does code that must free what the core allocated. They have names of their
// own: a shared library exporting malloc and free would replace them for the
// whole process.
#pragma once

#include <cstddef>

#include "fundo/Export.h"

FUNDO_API_BEGIN

// NULL when memory runs out.
void *TrackedMalloc(size_t size);
// NULL does nothing. A block whose guards fail is reported and still freed.
void TrackedFree(void *pointer);

FUNDO_API_END
