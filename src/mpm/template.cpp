// Formatting an extended template: find its directives, let each take its arguments in the order
// of their numbers, then put the results in their places.

#include "mpm/template.h"

#include "mpm/internal.h"
#include "otm/tree.h"
#include "support/compare.h"
#include "support/format.h"

OtmTreeHdr *mpm__SpecTree = nullptr;
MpmSpecNode mpm__Spec;

namespace vyx::mpm {
namespace {

constexpr std::string_view kConversionCharacters = "cfnudgoxeGpXEis%";

/// One place where a directive stands in a template.
struct Occurrence {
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

bool startsWithOneOf(std::string_view text, std::string_view set) {
  return text.find_first_of(set) == 0;
}

int takeArgumentNumber(std::string_view &text, int &last_implicit) {
  std::string_view rest = text;
  const int number = takeCount(rest);
  if (number < 0 || !take(rest, '$')) return ++last_implicit;
  text = rest;
  return number;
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
  for (const char length : {'l', 'L', 'h'}) {
    if (!directive.length && take(text, length)) directive.length = length;
  }

  if (startsWithOneOf(text.substr(0, 1), kConversionCharacters)) {
    directive.name = text.data();
    directive.name_length = 1;
    text.remove_prefix(1);
  } else if (const size_t end = text.starts_with('<') ? text.find('>') : 0;
             end && end != text.npos) {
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
    const MpmDirective directive = takeDirective(text, last_implicit);
    if (directive.name && !found.push({directive, {start, text.data()}, 0, 0})) return false;
  }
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
          .length = directive.length == 'h' ? "h" : "",
          .type = *directive.name};
}

void appendDirective(Text &out, const Occurrence &occurrence, va_list *args) {
  MpmDirective directive = occurrence.directive;
  if (directive.width == Conversion::kFromArgument) directive.width = va_arg(*args, int);
  if (directive.precision == Conversion::kFromArgument) directive.precision = va_arg(*args, int);

  if (const MpmDirectiveCallback callback = callbackOf(directive)) {
    callback(0, &directive, args);
    if (const Owned<char[]> result{directive.result}) out.append(result.get());
  } else if (startsWithOneOf(nameOf(directive), kConversionCharacters)) {
    appendConversion(out, conversionOf(directive), args);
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
    const bool repeated = previous && previous->directive.argnum == occurrence.directive.argnum;
    occurrence.result_start = repeated ? previous->result_start : results.size();
    if (!repeated) appendDirective(results, occurrence, args);
    occurrence.result_length = results.size() - occurrence.result_start;
    previous = &occurrence;
  }
  if (!results.ok()) return out.fail();

  std::ranges::sort(occurrences, {}, [](const Occurrence &each) { return each.source.data(); });
  const char *literal = text.begin();
  for (const Occurrence &occurrence : occurrences) {
    out.append({literal, occurrence.source.begin()});
    out.append(results.view().substr(occurrence.result_start, occurrence.result_length));
    literal = occurrence.source.end();
  }
  out.append({literal, text.end()});
}

}  // namespace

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

}  // namespace vyx::mpm

using namespace vyx;
using namespace vyx::mpm;

int mpm__ArgnumCompare(const void *key, const void *stored) {
  return compareLeading<int32_t>(key, stored);
}

int mpm__SpecCompare(const void *key, const void *stored) {
  return compareLeadingText(key, stored);
}

int mpm__FormatMessage(int options, char **text, va_list *args) {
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
