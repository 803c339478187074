// Formatting an extended template: find its directives, let each take its arguments in the order
// of their numbers, then put the results in their places. The same reading of a template tells
// which arguments it would take.

#include "mpm/template.h"

#include "mpm/internal.h"
#include "otm/tree.h"
#include "support/compare.h"
#include "support/format.h"

// Formatting scans the text into occurrences, sorts them by argument number so that one pass over
// the argument list serves them, and collects what they print in one buffer. It then sorts them
// back by position and joins them with the literal text between. The check of a replacement uses
// the same scan and order but lists slots instead of printing, so both paths must agree on what a
// directive takes. Both look up callbacks by name in mpm__SpecTree. Plain templates need no
// sorting, since they take their arguments as written.
OtmTreeHdr *mpm__SpecTree = nullptr;
MpmSpecNode mpm__Spec;

namespace vyx::mpm {
namespace {

constexpr std::string_view kConversionCharacters = "cfnudgoxeGpXEis%";

/// The library's directives that take no argument.
constexpr std::string_view kSlotlessDirectives[] = {"CurDate",      "CurTime",      "ElapsedCPU",
                                                    "ElapsedClock", "ErrorSummary", "ModelList"};

/// MpmDirective::length for "ll".
constexpr char kLongLong = 'q';

// Set by appendDirective while a callback runs; addDirectiveSlot then lists even the slotless
// directives by name.
bool in_callback = false;

/// One place where a directive stands in a template.
struct Occurrence {
  // Its name and flags point into the template's text, as `source` does, so an occurrence must not
  // outlive that text.
  MpmDirective directive;
  std::string_view source;  // As written, from the "%" on.
  size_t result_start;      // Where its text lies among the results.
  size_t result_length;
};

using Occurrences = Vector<Occurrence, 8>;

bool take(std::string_view &text, char c) {
  if (!text.starts_with(c)) return false;
  text.remove_prefix(1);
  return true;
}

// An empty text gives npos rather than 0, so the end of a template matches nothing.
bool startsWithOneOf(std::string_view text, std::string_view set) {
  return text.find_first_of(set) == 0;
}

// The digits are tried on a copy, because without a "$" they are a flag or a width and must be
// read again. "%2$s" gives 2 and leaves the counter alone; "%5d" gives the next implicit number
// and keeps its 5 as the width.
int takeArgumentNumber(std::string_view &text, int &last_implicit) {
  std::string_view rest = text;
  const int number = takeCount(rest);
  if (number < 0 || !take(rest, '$')) return ++last_implicit;
  text = rest;
  return number;
}

char takeLength(std::string_view &text) {
  // "ll" counts only before an integer conversion. In "%llf" a single "l" is taken, the next one
  // is no conversion, and the text stays literal.
  if (text.starts_with("ll") && startsWithOneOf(text.substr(2, 1), "diouxX")) {
    text.remove_prefix(2);
    return kLongLong;
  }
  for (const char length : {'l', 'L', 'h'}) {
    if (take(text, length)) return length;
  }
  return 0;
}

/// Reads what follows a "%". The name stays null if it is no directive.
MpmDirective takeDirective(std::string_view &text, int &last_implicit) {
  MpmDirective directive = {};
  directive.argnum = takeArgumentNumber(text, last_implicit);
  if (const std::string_view flags = takeFlags(text); !flags.empty()) {
    directive.flags = flags.data();
    directive.flag_count = static_cast<int32_t>(flags.size());
  }
  directive.width = takeCount(text);
  directive.precision = take(text, '.') ? takeCount(text) : Conversion::kNone;
  directive.length = takeLength(text);

  if (startsWithOneOf(text.substr(0, 1), kConversionCharacters)) {
    directive.name = text.data();
    directive.name_length = 1;
    text.remove_prefix(1);
  } else if (const size_t end = text.starts_with('<') ? text.find('>') : 0;
             end && end != text.npos) {
    // For "<CurDate>" `end` is 8 and the name is the 7 characters between the brackets. Without a
    // closing ">" the name stays null; "<>" gives an empty name, which is later printed as
    // written.
    directive.name = text.data() + 1;
    directive.name_length = static_cast<int32_t>(end - 1);
    text.remove_prefix(end + 1);
  }
  return directive;
}

/// Lists a template's directives in the order in which they take their arguments.
bool findDirectives(std::string_view text, Occurrences &found) {
  int last_implicit = 0;
  for (size_t percent = 0; (percent = text.find('%')) != text.npos;) {
    const char *start = &text[percent];
    text.remove_prefix(percent + 1);
    // This moves `text` past the directive, so the second "%" of "%%" starts no other. A "%" that
    // proves to be no directive still uses up an implicit number, which skips no argument, since
    // only the order of the numbers counts.
    const MpmDirective directive = takeDirective(text, last_implicit);
    if (directive.name && !found.push({directive, {start, text.data()}, 0, 0})) return false;
  }
  // Equal numbers fall back on the position in the text, as the sort is not stable: the first
  // written takes the argument and the later ones repeat it. "%2$s %1$s %2$s" is handled as
  // second, first, third.
  std::ranges::sort(found, [](const Occurrence &a, const Occurrence &b) {
    const int order = mpm__ArgnumCompare(&a.directive, &b.directive);
    return order ? order < 0 : a.source.data() < b.source.data();
  });
  return true;
}

std::string_view nameOf(const MpmDirective &directive) {
  return {directive.name, static_cast<size_t>(directive.name_length)};
}

MpmDirectiveCallback callbackOf(const MpmDirective &directive) {
  MpmSpecNode key;
  // A name that leaves no room for its terminator cannot be a key in the tree, so it has no
  // callback.
  if (nameOf(directive).size() >= sizeof key.name) return nullptr;
  copyText(key.name, nameOf(directive));
  const auto *node = otm::find<MpmSpecNode>(mpm__SpecTree, &key);
  return node ? node->callback : nullptr;
}

/// The standard conversion that the first character of a directive's name stands for.
Conversion conversionOf(const MpmDirective &directive) {
  return {.flags = {directive.flags, static_cast<size_t>(directive.flag_count)},
          .width = directive.width,
          .precision = directive.precision,
          .length = directive.length == 'h'         ? "h"
                    : directive.length == kLongLong ? "ll"
                                                    : "",
          .type = *directive.name};
}

void appendDirective(Text &out, const Occurrence &occurrence, va_list *args) {
  MpmDirective directive = occurrence.directive;
  // Width, then precision, then value: addCountSlots lists them in this same order.
  if (directive.width == Conversion::kFromArgument) directive.width = va_arg(*args, int);
  if (directive.precision == Conversion::kFromArgument) directive.precision = va_arg(*args, int);

  // A callback goes before the standard conversions, so one registered under a single letter
  // replaces that conversion.
  if (const MpmDirectiveCallback callback = callbackOf(directive)) {
    const ScopedValue running(in_callback, true);
    // The callback moves `args` past whatever it takes, and leaves in `result` a text that is
    // freed here.
    callback(0, &directive, args);
    if (const Owned<char[]> result{directive.result}) out.append(result.get());
  } else if (directives_incomplete && nameOf(directive).size() > 1) {
    out.fail();
  } else if (startsWithOneOf(nameOf(directive), kConversionCharacters)) {
    const size_t start = out.size();
    appendConversion(out, conversionOf(directive), args);
    out.truncate(out.view().find('\0', start));  // A NUL from "%c" must not end the whole text.
    // An unclaimed long name acts as its first letter, with the rest as plain text: "%<days>"
    // given 5 prints "5ays".
    out.append(nameOf(directive).substr(1));
  } else {
    out.append(occurrence.source);
  }
}

void appendExtended(Text &out, std::string_view text, va_list *args) {
  Occurrences occurrences;
  if (!findDirectives(text, occurrences)) return out.fail();

  Text results;
  const Occurrence *previous = nullptr;
  for (Occurrence &occurrence : occurrences) {
    // An argument already taken cannot be read again, so a repeat reuses the earlier text and its
    // own flags and width have no effect: in "%1$d %1$5d" both print as "%d" would.
    const bool repeated = previous && previous->directive.argnum == occurrence.directive.argnum;
    occurrence.result_start = repeated ? previous->result_start : results.size();
    if (!repeated) appendDirective(results, occurrence, args);
    if (!results.ok()) return out.fail();
    // A repeat directly follows the occurrence it copies, so the buffer has not grown since and
    // this gives the same length.
    occurrence.result_length = results.size() - occurrence.result_start;
    previous = &occurrence;
  }

  std::ranges::sort(occurrences, {}, [](const Occurrence &each) { return each.source.data(); });
  const char *literal = text.begin();
  for (const Occurrence &occurrence : occurrences) {
    out.append({literal, occurrence.source.begin()});
    out.append(results.view().substr(occurrence.result_start, occurrence.result_length));
    literal = occurrence.source.end();
  }
  out.append({literal, text.end()});
}

using Argument = Conversion::Argument;

/// One argument that a template takes.
struct Slot {
  Argument kind;
  int precision = Conversion::kNone;  // Of a text, which need not be terminated if it has one.
  std::string_view name = {};         // Of a named directive, which alone knows the kind.
};

using Slots = Vector<Slot>;

// "%*.*f" takes two ints before its double.
bool addCountSlots(const Conversion &conversion, Slots &slots) {
  for (const int count : {conversion.width, conversion.precision}) {
    if (count == Conversion::kFromArgument && !slots.push({Argument::kInt32})) return false;
  }
  return true;
}

bool addValueSlot(const Conversion &conversion, Slots &slots) {
  switch (const Argument kind = conversion.argument()) {
    case Argument::kNothing: return true;
    // Listed as a 64-bit integer, so that canTake lets it match one.
    case Argument::kPointer: return slots.push({Argument::kInt64});
    case Argument::kText: return slots.push({kind, conversion.precision});
    default: return slots.push({kind});
  }
}

bool addDirectiveSlot(const MpmDirective &directive, Slots &slots) {
  const std::string_view name = nameOf(directive);
  if (name.size() == 1 && startsWithOneOf(name, kConversionCharacters) && !callbackOf(directive)) {
    return addValueSlot(conversionOf(directive), slots);
  }
  // Callbacks format messages of their own, and a directive added to one of those could recurse.
  if (!in_callback && std::ranges::count(kSlotlessDirectives, name)) return true;
  // addValueSlot pushes no slot of kind kNothing, so this kind marks a directive that matches only
  // one of the same name.
  return slots.push({.kind = Argument::kNothing, .name = name});
}

bool findExtendedSlots(std::string_view text, Slots &slots) {
  Occurrences occurrences;
  if (!findDirectives(text, occurrences)) return false;
  const MpmDirective *previous = nullptr;
  for (const Occurrence &occurrence : occurrences) {
    const MpmDirective &directive = occurrence.directive;
    // Formatting takes nothing for a repeat, so it gets no slot.
    if (previous && previous->argnum == directive.argnum) continue;
    previous = &directive;
    if (!addCountSlots(conversionOf(directive), slots)) return false;
    if (!addDirectiveSlot(directive, slots)) return false;
  }
  return true;
}

bool findPlainSlots(std::string_view text, Slots &slots) {
  for (size_t percent = 0; (percent = text.find('%')) != text.npos;) {
    text.remove_prefix(percent + 1);
    const Conversion conversion = takeConversion(text);
    if (!conversion.type) continue;
    if (!addCountSlots(conversion, slots) || !addValueSlot(conversion, slots)) return false;
  }
  return true;
}

/// Lists the arguments of a template in the order in which it takes them; false if memory ran out.
bool findSlots(const Template &text, Slots &slots) {
  return (text.extended ? findExtendedSlots : findPlainSlots)(text.body, slots);
}

bool canTake(const Slot &taken, const Slot &passed) {
  if (taken.kind != passed.kind || taken.name != passed.name) return false;
  // A text passed with a precision may have no terminator, so the replacement may read less of it
  // but no more. Where "%.8s" was meant, "%.5s" will do, but "%.10s" and "%s" will not.
  if (passed.precision == Conversion::kNone || taken.precision == passed.precision) return true;
  return taken.precision >= 0 && taken.precision < passed.precision;
}

}  // namespace

// The first character is dropped whatever it is, but only "+" makes the template extended by
// itself; otherwise the call's options or the library-wide ones decide. `body` is a view, so the
// marked text must outlive the template.
Template::Template(int options, std::string_view marked_text)
    : body(marked_text.substr(marked_text.empty() ? 0 : 1)),
      extended(marked_text.starts_with('+') || (options | mpm__Option) & MPM_EXTENDED) {}

void appendTemplate(Text &out, const Template &text, va_list *args) {
  if (text.extended) return appendExtended(out, text.body, args);
  va_list copy;
  va_copy(copy, *args);
  appendFormatV(out, text.body, &copy);
  va_end(copy);
}

bool canReplace(const Template &replacement, const Template &original) {
  Slots taken;
  Slots passed;
  // Arguments cannot be skipped, so the replacement's must be the first of the original's: "%s of
  // %d" may become "%s" but not "%d". The sizes are compared first because std::equal would read
  // past the end of a shorter `passed`.
  return findSlots(replacement, taken) && findSlots(original, passed) &&
         taken.size() <= passed.size() &&
         std::equal(taken.begin(), taken.end(), passed.begin(), canTake);
}

}  // namespace vyx::mpm

using namespace vyx;
using namespace vyx::mpm;

// Compares the leading int32_t of each, so `argnum` must stay the first member of MpmDirective.
int mpm__ArgnumCompare(const void *key, const void *stored) {
  return compareLeading<int32_t>(key, stored);
}

// callbackOf fills in only the name of its key, which works because nothing but the leading text
// is compared.
int mpm__SpecCompare(const void *key, const void *stored) {
  return compareLeadingText(key, stored);
}

int mpm__FormatMessage(int options, char **text, va_list *args) {
  // The old text is taken over and freed at the end of this block, after the template that views
  // it is done. A null text is left as it is.
  if (const Owned<char[]> source{*text}) {
    Text result;
    appendTemplate(result, Template(options, source.get()), args);
    *text = handOut(result).release();
  }
  return 0;
}

char *mpm__ExtendedPrint(int /*options*/, const char *format, va_list *args) {
  Text result;
  appendTemplate(result, Template(format), args);
  return handOut(result).release();
}
