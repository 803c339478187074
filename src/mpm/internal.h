// What the files of the message system share.
//
// Nothing here may report through mpm__SetError(), which would come straight back: containers are
// used through their quiet operations, and a lack of memory is only raised.
#pragma once

#include <cstdio>

#include <vyx/mpm.h>

#include "support/text.h"

namespace vyx::mpm {

void installMessages();

inline void raiseOutOfMemory() { mpm__RaiseException(0, VYX_EXC_MEMORY, 0); }

/// A malloc copy of a text; if it is incomplete or cannot be copied, null, and that is raised.
Owned<char[]> handOut(const Text &text);

/// Appends to a client's malloc text, which may be null, or raises that memory ran out.
void appendToClientText(char **client_text, const Text &text);

/// The definition of a registered message, or null.
const MpmMsgDef *definitionOf(int code);

/// The table file's text, marker included, for an index of a module; null if it has none.
Owned<char[]> tableText(int module, int64_t index);

/// Appends a message, formatted as the options say.
void appendMessage(Text &out, int options, int code, va_list *args);
void appendBanner(Text &out, int options, int code, int level);

/// What a token list says.
struct Tokens {
  Owned<char[]> prefix;
  FILE *stream = nullptr;
};

/// Reads the token list if the options announce one.
Tokens readTokens(int options, va_list *args);

}  // namespace vyx::mpm
