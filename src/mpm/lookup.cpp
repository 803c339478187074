// From a message code to its name and its text.

#include "mpm/internal.h"
#include "mpm/template.h"
#include "otm/tree.h"

OtmTreeHdr *mpm__MsgNameTree = nullptr;

namespace vyx::mpm {
namespace {

int64_t textIndex(int options, const MpmMsgDef &message) {
  const int64_t index = vyx__Index = message.text_index;
  if (index >= 0) return index;
  return (options | mpm__Option) & MPM_ALTINDEX ? -(index + 1) : -index;
}

/// Appends a message under options that already hold mpm__Option.
void appendWithOptions(Text &out, int options, int code, va_list *args) {
  if (!definitionOf(code)) code = MPM__INVALIDMESSAGE;
  const MpmMsgDef *message = definitionOf(code);
  if (!message) return;  // The library has never been started.

  const int module = code >> 16;
  const int64_t index = textIndex(options, *message);
  Template text(options, vyx__Table[module].texts[index]);
  const Owned<char[]> table_text = tableText(module, index);
  if (table_text) {
    const Template replacement(options, table_text.get());
    if (options & MPM_RAWTEXT || canReplace(replacement, text)) text = replacement;
  }

  if (options & MPM_RAWTEXT) {
    out.append(text.body);
  } else {
    appendTemplate(out, text, args);
  }
}

void appendMessageOf(Text &out, int options, int code, ...) {
  va_list args;
  va_start(args, code);
  appendWithOptions(out, options, code, &args);
  va_end(args);
}

}  // namespace

Owned<char[]> handOut(const Text &text) {
  Owned<char[]> copy = text.copy();
  if (!copy) raiseOutOfMemory();
  return copy;
}

void appendToClientText(char **client_text, const Text &text) {
  const size_t length = *client_text ? std::strlen(*client_text) : 0;
  if (!text.ok() || !resizeArray(*client_text, length + text.size() + 1)) return raiseOutOfMemory();
  std::memcpy(*client_text + length, text.c_str(), text.size() + 1);
}

const MpmMsgDef *definitionOf(int code) {
  int16_t module = 0;
  int16_t number = 0;
  if (mpm__ValidateMessage(0, code, &module, &number)) return nullptr;
  return &vyx__Table[module].defs[number - 1];
}

void appendMessage(Text &out, int options, int code, va_list *args) {
  appendWithOptions(out, options | mpm__Option, code, args);
}

void appendBanner(Text &out, int options, int code, int level) {
  // Raw text is meant for the message, not for its banner, wherever the option comes from.
  options = (options | mpm__Option) & ~MPM_RAWTEXT;
  appendMessageOf(out, options, level, mpm_GetMsgName(code));
  appendMessageOf(out, options, MPM__STARS);
}

}  // namespace vyx::mpm

using namespace vyx;
using namespace vyx::mpm;

int mpm__ValidateMessage(int /*options*/, int code, int16_t *module, int16_t *number) {
  *module = static_cast<int16_t>(code >> 16);
  *number = static_cast<int16_t>(code);
  const bool valid = *module >= 0 && *module < VYX_MAX_MODULES && *number >= 1 &&
                     *number <= vyx__Table[*module].count;
  return valid ? 0 : MPM__INVALIDMESSAGE;
}

const char *mpm_GetMsgName(int code) {
  if (const auto *known = otm::find<MpmMsgName>(mpm__MsgNameTree, &code)) return known->name;

  Text name;
  if (const MpmMsgDef *message = definitionOf(code)) {
    name.append(vyx__Table[code >> 16].prefix).append('_').append(message->name);
  } else {
    appendMessageOf(name, mpm__Option, code == 0 ? MPM__NOERR : MPM__UNKNOWN);
  }

  static MpmMsgName latest;  // Answers when the name cannot be remembered.
  latest.code = code;
  copyText(latest.name, name.view());
  const void *stored = mpm__MsgNameTree ? otm::insertQuietly(*mpm__MsgNameTree, &latest) : nullptr;
  return stored ? static_cast<const MpmMsgName *>(stored)->name : latest.name;
}

char *mpm__GetText(int options, int module, int number) {
  if (module < 0 || module >= VYX_MAX_MODULES) return nullptr;
  const MpmMsgTable &table = vyx__Table[module];
  if (number < 1 || number > table.count) return nullptr;
  const int64_t index = textIndex(options, table.defs[number - 1]);
  if (Owned<char[]> text = tableText(module, index)) return text.release();
  return handOut(Text().append(table.texts[index])).release();
}

int mpm__GetMessage(int options, int code, char **text, va_list *args) {
  Text message;
  appendMessage(message, options, code, args);
  appendToClientText(text, message);
  return 0;
}

int mpm_GetMessage(int options, int code, char **text, ...) {
  va_list args;
  va_start(args, text);
  mpm__GetMessage(options, code, text, &args);
  va_end(args);
  return 0;
}

int mpm__GetBanner(int options, int code, int level, char **text) {
  Text banner;
  appendBanner(banner, options, code, level);
  appendToClientText(text, banner);
  return 0;
}
