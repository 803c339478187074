// The editor's dialogue: showing one value, reading a line, and storing what the line says.

#include "mda/debug/elements.h"
#include "mda/debug/output.h"
#include "mda/store/model.h"
#include "support/ascii.h"
#include "support/scan.h"

// Shows each element of a field with its current value, reads a line from standard input and
// stores what it says. mda__DbgEditField() drives this through forEachElement(): showPrompt()
// prints, readAnswer() decides whether the line is a new value, and storeValue() converts it by
// the field's type. The mode is the state they share, and it outlasts a call, so a command given
// at one field also governs the fields after it.
int32_t mda__EditMode = MDA_EDIT_ASK;

namespace vyx::mda {
namespace {

constexpr size_t kMaxLine = 255;

using LineBuffer = char[kMaxLine + 1];

void showValue(const Element &element) {
  switch (element.type) {
    case DDF_TYPE_FLOAT:
    // The # keeps the decimal point, so a whole value such as 2 still reads as a real number.
    case DDF_TYPE_DOUBLE: return show("%#.16g", element.real());
    case DDF_TYPE_FSTRING:
    case DDF_TYPE_VSTRING:
      show("\"");
      showText(element.text());
      return show("\"");
    case DDF_TYPE_PTR: return showPointer(load<db_ptr>(element.data));
    default: return show("%d", element.integer());
  }
}

void showPrompt(const Element &element) {
  show("%s%s = <", element.name, element.subscripts);
  showValue(element);
  show(">: %s", mda__EditMode == MDA_EDIT_ASK ? "" : "\n");
  // While an answer is awaited the prompt has no line end, so without the flush it could stay in
  // the buffer as getchar() blocks.
  std::fflush(mda__DbgFile);
}

/// Reads a line and keeps as much as fits, without its line end; false at the end of input.
bool readLine(LineBuffer &line) {
  int c = std::getchar();
  if (c == EOF) return false;
  size_t length = 0;
  // The excess of a long line is read and dropped; left in the input, it would answer the next
  // prompt.
  for (; c != EOF && c != '\n'; c = std::getchar()) {
    if (length < kMaxLine) line[length++] = static_cast<char>(c);
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length] = '\0';
  return true;
}

/// Reads a line, if the mode asks for one, and obeys a command. True if the line is a new value.
bool readAnswer(LineBuffer &line) {
  if (mda__EditMode > MDA_EDIT_ASK) return false;
  // The end of input counts as the command d, so exhausted input does not have to answer further
  // prompts. Only this view is trimmed: the caller's line keeps its leading blanks.
  const std::string_view answer = readLine(line) ? ascii::trimFront(line) : "d";
  if (answer.empty()) return false;
  switch (answer.front()) {
    case 'c': mda__EditMode = MDA_EDIT_CANCEL; return false;
    case 'd': mda__EditMode = MDA_EDIT_DONE; return false;
    case 'n': mda__EditMode = MDA_EDIT_NEXT; return false;
    default: break;
  }
  if (answer.find_first_of("0123456789-+.") != 0) {
    print(stdout, "Ingoring unrecognized input %.*s\n", static_cast<int>(answer.size()),
          answer.data());
  }
  return true;
}

// Text that holds no number leaves the element as it was.
template <typename Stored, typename Scanned>
void storeNumber(void *data, std::optional<Scanned> number) {
  if (number) store(data, static_cast<Stored>(*number));
}

// Clearing first pads a short text with zeros. A text that fills the element has no terminator:
// with size 4, abcdef is stored as abcd.
void storeFixedString(const Element &element, std::string_view line) {
  std::memset(element.data, 0, element.size);
  line.copy(static_cast<char *>(element.data), element.size);
}

int storeString(void *image, void *slot, std::string_view line) {
  LineBuffer text;
  copyText(text, line.size() < 2 ? "" : line.substr(1, line.size() - 2));
  // The old pointer must be read before mda_Strdup() overwrites the slot, and its text is freed
  // only once the duplicate exists.
  void *old_text = load<void *>(slot);
  const int status = mda_Strdup(0, image, text, static_cast<char **>(slot));
  return status ? status : mda_Free(0, image, old_text);
}

std::optional<db_ptr> scanModelAndNumber(std::string_view text) {
  const auto model = scanInt32(text);
  if (!model || *model < 0 || *model > MDA_MAX_MODELS || !text.starts_with(':')) return {};
  text.remove_prefix(1);
  const auto number = scanInteger(text);
  // Refuses a number that would not survive being packed into a handle, since numberOf() would
  // change it.
  if (!number || *number != numberOf(*number)) return {};
  return makePtr(*model, *number);
}

/// A lone number replaces the low 32 bits of the current value, and so keeps its model.
std::optional<db_ptr> scanPointer(std::string_view text, db_ptr current) {
  std::optional<uint64_t> low;
  if (text.find('x') != text.npos) {
    if (!text.starts_with("0x")) return {};
    text.remove_prefix(2);
    low = scanBits(text, 16);
  } else if (text.find(':') != text.npos) {
    return scanModelAndNumber(text);
  } else {
    low = scanBits(text, 10);
  }
  if (!low) return {};
  // With a current value of 0x200000005, the answer 9 gives 0x200000009. Hexadecimal digits above
  // the low 32 bits are dropped.
  return (current & ~db_ptr{UINT32_MAX}) | static_cast<uint32_t>(*low);
}

void storePointer(db_ptr parent, void *data, std::string_view line) {
  const auto current = load<db_ptr>(data);
  const auto child = scanPointer(ascii::trimFront(line), current);
  // Null is let through although it names no entity; any other refused handle leaves the field
  // untouched. A reference that was null is added, one that was set is modified.
  if (!child || (*child != MDA_NULL_PTR && !mda_IsValidDbptr(*child))) return;
  (current ? mda_ModifyPtr : mda_AddPtr)(parent, *child, static_cast<MDA_PTR *>(data));
}

int storeValue(void *image, const Element &element, std::string_view line) {
  void *const data = element.data;
  switch (element.type) {
    case DDF_TYPE_CHAR: storeNumber<int8_t>(data, scanInteger(line)); break;
    case DDF_TYPE_SHORT: storeNumber<int16_t>(data, scanInteger(line)); break;
    case DDF_TYPE_FLOAT: storeNumber<float>(data, scanDouble(line)); break;
    case DDF_TYPE_DOUBLE: storeNumber<double>(data, scanDouble(line)); break;
    case DDF_TYPE_FSTRING: storeFixedString(element, line); break;
    case DDF_TYPE_VSTRING: return storeString(image, data, line);
    case DDF_TYPE_PTR: storePointer(headerOf(image).own, data, line); break;
    default: storeNumber<int32_t>(data, scanInteger(line)); break;
  }
  return 0;
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx::mda;

int mda__DbgEditField(void *image, int count, int event, void *data, DdfField *field) {
  // MDA_EDIT_NEXT skips the rest of one field only, so the next call that has elements asks again.
  if (count > 0 && mda__EditMode == MDA_EDIT_NEXT) mda__EditMode = MDA_EDIT_ASK;
  return forEachElement(count, event, data, field, [image](const Element &element) {
    showPrompt(element);
    LineBuffer line;
    if (readAnswer(line)) return storeValue(image, element, line);
    return mda__EditMode == MDA_EDIT_CANCEL ? MDA_STOP : 0;
  });
}
