// The heap debugger's variables, settings and stops.

#include <vyx/hdb.h>

#include "hdb/messages.h"
#include "support/format.h"

int32_t hdb__Options = 0;
FILE *hdb__Output = nullptr;
FILE *hdb__TraceFile = nullptr;
// Null, like both streams above, until hdb_Initialize has run, so that call must come before
// hdb_Break, which prints to hdb__Output.
const char *hdb__Unknown = nullptr;
int32_t hdb__Rqst = 0;
int32_t hdb__BreakRqst = 0;
HdbBlockHeader *hdb__Head = nullptr;
HdbBlockHeader *hdb__Tail = nullptr;
const char *hdb__LastFile = nullptr;
int32_t hdb__LastLine = 0;
int32_t hdb__LastRqst = 0;

uint32_t hdb__Mallocs = 0;
uint32_t hdb__Callocs = 0;
uint32_t hdb__Reallocs = 0;
uint32_t hdb__Frees = 0;
uint32_t hdb__Strdups = 0;
uint32_t hdb__TotMem = 0;
uint32_t hdb__TotBlk = 0;
uint32_t hdb__MaxMem = 0;
uint32_t hdb__MaxMemBlk = 0;
uint32_t hdb__MaxBlk = 0;

// Puts every variable above back to its starting value, so options and a break request set earlier
// are lost. The argument is ignored, and the result is 0 whatever happens.
int hdb_Initialize(int /*options*/) {
  vyx::hdb::installMessages();
  hdb__Output = stderr;
  hdb__TraceFile = stdout;
  hdb__Unknown = "Unknown";
  hdb__Options = hdb__Rqst = hdb__BreakRqst = 0;
  hdb__Head = hdb__Tail = nullptr;
  hdb__LastFile = nullptr;
  hdb__LastLine = hdb__LastRqst = 0;
  hdb__Mallocs = hdb__Callocs = hdb__Reallocs = hdb__Frees = hdb__Strdups = 0;
  hdb__TotMem = hdb__TotBlk = hdb__MaxMem = hdb__MaxMemBlk = hdb__MaxBlk = 0;
  return 0;
}

// Adds to the bits already set: 1 and then 4 leaves 5.
void hdb_SetOption(int bits) { hdb__Options |= bits; }

// Clears just the given bits: clearing 4 from 5 leaves 1.
void hdb_ClearOption(int bits) { hdb__Options &= ~bits; }

void hdb_SetBreak(int request) {
  // A request of 0 keeps the earlier break; hdb_Initialize is what resets it.
  if (request != 0) hdb__BreakRqst = request;
}

void hdb_Break(const char *file, int line, const char *label) {
  vyx::print(hdb__Output, "%s at %s(%d) Rqst %ld: Heap breakpoint hit\n", label, file, line,
             hdb__Rqst);
}

// Kept apart from its callers, so that the compiler cannot drop the calls that a debugger stops at.
void hdb_Error() {}

void hdb__HeapStubs() {}
