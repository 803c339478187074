// The allocation functions, which pass straight to the process heap.

#include <vyx/hdb.h>

#include "support/format.h"
#include "support/memory.h"

void *hdb__Malloc(int options, const char * /*file*/, int /*line*/, size_t size) {
  return options & HDB_ZERO_FILL ? std::calloc(1, size) : std::malloc(size);
}

void *hdb__Realloc(const char * /*file*/, int /*line*/, void *memory, size_t size) {
  return std::realloc(memory, size);
}

void hdb__Free(const char * /*file*/, int /*line*/, void *memory) { std::free(memory); }

char *hdb__Strdup(const char *file, int line, const char *text) {
  if (text) return vyx::duplicate(text).release();
  vyx::print(hdb__Output, "strdup @%s(%d) Rqst %ld: NULL pointer passed\n", file, line, hdb__Rqst);
  hdb_Error();
  return nullptr;
}
