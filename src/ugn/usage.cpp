// The usage text of a table of command-line options.

#include <initializer_list>

#include "platform/platform.h"
#include "support/format.h"
#include "ugn/option_table.h"

namespace vyx::ugn {
namespace {

constexpr int kLineWidth = 80;

int lengthOf(const char *text) { return static_cast<int>(std::strlen(text)); }

const char *withoutDirectory(const char *program) {
  constexpr char kSeparators[] = {'\\', platform::kPathSeparator, '\0'};
  return program + (std::string_view(program).find_last_of(kSeparators) + 1);
}

/// The line that shows how to call a program. It wraps to the column behind the program's name.
class Synopsis {
 public:
  explicit Synopsis(const char *program) : indent_(lengthOf(program) + 1), column_(indent_) {
    print(stderr, "Usage:\n\n%s ", program);
  }

  /// Prints pieces that must stay on one line.
  void add(std::initializer_list<const char *> pieces) {
    int length = 0;
    for (const char *piece : pieces) length += lengthOf(piece);
    if (column_ + length >= kLineWidth) {
      print(stderr, "\n%*s", indent_, "");
      column_ = indent_;
    }
    for (const char *piece : pieces) std::fputs(piece, stderr);
    column_ += length;
  }

  void addOption(const char *opening, const UgnOption &option, const char *closing) {
    const bool labelled = option.label && !isFlag(option);
    add({opening, "-", option.name, labelled ? " " : "", labelled ? option.label : "", closing,
         " "});
  }

 private:
  int indent_;
  int column_;
};

/// What separates an option in a group from the entry behind it.
const char *separatorBefore(const UgnOption &next) {
  if (!next.name) return "";
  return closesGroup(next) ? "]" : " |";
}

void printSynopsis(const UgnOption *table, const char *program, const char *trailer) {
  Synopsis synopsis(withoutDirectory(program));
  bool in_group = false;
  for (const UgnOption *entry = table; entry->name; ++entry) {
    if (isBracket(*entry)) {
      in_group = opensGroup(*entry);
    } else if (in_group) {
      synopsis.addOption(opensGroup(entry[-1]) ? "[" : "", *entry, separatorBefore(entry[1]));
    } else if (isRequired(*entry)) {
      synopsis.addOption("", *entry, "");
    } else {
      synopsis.addOption("[", *entry, "]");
    }
  }
  if (trailer) synopsis.add({trailer});
}

void printDescriptions(OptionTable table) {
  int width = 0;
  for (const UgnOption &entry : table) width = std::max(width, lengthOf(entry.name));
  for (const UgnOption &entry : table) {
    if (isBracket(entry)) continue;
    print(stderr, "   -%-*s   %s\n", width, entry.name,
          entry.description ? entry.description : " ");
  }
}

}  // namespace
}  // namespace vyx::ugn

using namespace vyx;
using namespace vyx::ugn;

int ugn_PrintUsage(int /*options*/, const UgnOption *table, const char *program,
                   const char *trailer, const char *const *notes) {
  printSynopsis(table, program, trailer);
  print(stderr, "\n\n");
  printDescriptions(entriesOf(table));
  print(stderr, "\n");
  for (; notes && *notes; ++notes) print(stderr, "%s\n", *notes);
  print(stderr, "\n");
  return 0;
}
