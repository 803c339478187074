// The token list that may precede a message's arguments.

#include "mpm/internal.h"

// Tokens are read off the front of an argument list, each an int code followed by its own values,
// until one ends them and leaves the list at the message's arguments; file and line stay in these
// globals until another token replaces them.
const char *mpm__File = nullptr;
int32_t mpm__Line = 0;

namespace vyx::mpm {

Tokens readTokens(int options, va_list *args) {
  Tokens tokens;
  if (options & MPM_TOKENS) {
    char *prefix = nullptr;
    mpm_ParseToken(options, args, &prefix, &mpm__File, &mpm__Line, &tokens.stream);
    tokens.prefix.reset(prefix);
  }
  return tokens;
}

}  // namespace vyx::mpm

using namespace vyx;

int mpm_ParseToken(int /*options*/, va_list *args, char **prefix, const char **file, int32_t *line,
                   FILE **stream) {
  while (true) {
    switch (va_arg(*args, int)) {
      case MPM_TK_END: return 0;
      case MPM_TK_CHAIN: {
        va_list *chained = va_arg(*args, va_list *);
        // The old list must be ended before the copy is written over it. The caller then goes on
        // reading from the chained list.
        va_end(*args);
        va_copy(*args, *chained);
        return 0;
      }
      case MPM_TK_PREFIX:
        if (const Owned<char[]> piece{va_arg(*args, char *)}) {
          mpm::appendToClientText(prefix, Text().append(piece.get()));
        }
        break;
      case MPM_TK_FILELINE:
        *file = va_arg(*args, const char *);
        *line = va_arg(*args, int32_t);
        break;
      case MPM_TK_STREAM: *stream = va_arg(*args, FILE *); break;
      default: break;
    }
  }
}
