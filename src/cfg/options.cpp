// The command line of a DDF with one type, read by the option parser.

#include <algorithm>
#include <cstring>

#include "cfg/statement.h"
#include "ddf/current.h"
#include "ddf/field.h"
#include "mpm/report.h"
#include "support/ascii.h"
#include "support/memory.h"

namespace vyx::cfg {
namespace {

/// The help option, and the entry that ends the table.
constexpr size_t kExtraEntries = 2;

/// The parser has cleared the arguments that it consumed, so the first one left is to blame.
int reportRefusal(int status, std::span<char *> arguments) {
  if (status == UGN_MALLOC_ERR) return fail(CFG_MALLOC_ERROR);
  for (const char *argument : arguments.subspan(1)) {
    if (argument) return mpm__IssueError(0, CFG_UNKNOWN_OPTION, MPM_ERROR, argument);
  }
  return status;
}

/// Whether the option parser takes a description for the name of a switch. It takes one that
/// begins with a bracket for the bound of a group of switches that exclude each other, which
/// could not be given and would change what the others mean.
bool isSwitchName(const char *description) {
  return *description != '\0' && *description != '[' && *description != ']';
}

bool isNumeric(int field_type) {
  return field_type == DDF_TYPE_INT || field_type == DDF_TYPE_COUNT ||
         field_type == DDF_TYPE_DOUBLE;
}

bool isNegativeNumber(const char *text) {
  return text[0] == '-' && (ascii::isDigit(text[1]) || (text[1] == '.' && ascii::isDigit(text[2])));
}

/// Every option here takes text, and the parser takes no text that begins with "-" as a value. So
/// a negative number after the switch of a numeric field is handed over without its sign, which
/// goes back on once the parse is over.
class NegativeValues : NonCopyable {
 public:
  /// False if memory ran out.
  bool hide(std::span<char *> arguments, std::span<const UgnOption> options,
            const CfgArgResult *results) {
    signed_ = allocateArray<char *>(arguments.size());
    if (!signed_) return false;
    // Up to the first argument that the parser will not take for an option, as it walks.
    for (size_t i = 1; i < arguments.size() && arguments[i] && arguments[i][0] == '-';) {
      const auto option = std::ranges::find_if(options, [&](const UgnOption &each) {
        return std::strcmp(each.name, arguments[i] + 1) == 0;
      });
      if (option == options.end()) break;
      const bool is_flag = option->type[0] == 'f';
      const bool is_negative = !is_flag && i + 1 < arguments.size() && arguments[i + 1] &&
                               isNumeric(results[option - options.begin()].field_type) &&
                               isNegativeNumber(arguments[i + 1]);
      if (is_negative) signed_[count_++] = arguments[i + 1]++;
      i += is_flag ? 1 : 2;
    }
    return true;
  }

  /// Puts the signs back, in the arguments that are left and in the values that were taken.
  void restore(std::span<char *> arguments, std::span<const UgnOption> options) const {
    for (char *&argument : arguments) restore(argument);
    for (const UgnOption &option : options) {
      if (option.type[0] == 's') restore(*static_cast<char **>(option.destination));
    }
  }

 private:
  void restore(char *&text) const {
    for (char *const original : std::span(signed_.get(), count_)) {
      if (text && text == original + 1) text = original;
    }
  }

  Owned<char *[]> signed_;
  size_t count_ = 0;
};

/// Completes a table with the help option and parses the arguments with it.
int parseOptions(UgnOption *table, const CfgArgResult *results, int option_count,
                 std::span<char *> arguments) {
  char *description = nullptr;
  if (const int status = mpm_GetMessage(0, CFG_PRINT_USAGE, &description)) return status;
  const Owned<char[]> owned_description(description);
  if (!description) return fail(CFG_MALLOC_ERROR);
  int32_t wants_help = 0;
  table[option_count] = {"h", "f", nullptr, &wants_help, description};

  const std::span<const UgnOption> options(table, option_count + 1);
  NegativeValues negative_values;
  if (!negative_values.hide(arguments, options, results)) return fail(CFG_MALLOC_ERROR);
  auto count = static_cast<int32_t>(arguments.size());
  const int status = ugn_ParseCommandLine(0, table, &count, arguments.data());
  negative_values.restore(arguments, options);
  if (status) return reportRefusal(status, arguments);
  if (!wants_help) return 0;
  ugn_PrintUsage(0, table, arguments[0], nullptr, nullptr);
  return CFG_PRINT_USAGE;
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx;
using namespace vyx::cfg;

int cfg__BuildArgTable(UgnOption **table, CfgArgResult **results, int32_t *count) {
  *table = nullptr;
  *results = nullptr;
  *count = 0;
  const DdfRecord &ddf = *ddf__Current;
  if (ddf.n_entities != 1 || ddf::countedFields(ddf, 0).empty()) return fail(CFG_NOT_SUPPORTED);

  const std::span<const DdfField> fields = ddf::countedFields(ddf, 0);
  auto options = allocateArray<UgnOption>(fields.size() + kExtraEntries);
  auto destinations = allocateArray<CfgArgResult>(fields.size());
  if (!options || !destinations) return fail(CFG_MALLOC_ERROR);

  for (const DdfField &field : fields) {
    const char *description = ddf::descriptionOf(ddf, field);
    if (!ddf::isNamed(field) || !isSwitchName(description)) continue;
    const char *name = ddf::nameOf(ddf, field);
    destinations[*count] = {nullptr, name, field.type};
    options[*count] = {description, "s", nullptr, &destinations[*count].value, name};
    ++*count;
  }
  *table = options.release();
  *results = destinations.release();
  return 0;
}

int cfg__PreProcArgs(const CfgArgResult *results, int count, char **text) {
  *text = nullptr;
  Text statements;
  for (const CfgArgResult &result : std::span(results, std::max(count, 0))) {
    if (!result.value) continue;
    const CfgArgValue argument = {result.field_name, result.value, result.field_type};
    if (const int status = checkArgument(argument)) return status;
    appendStatement(statements, argument);
  }
  *text = statements.copy().release();
  return *text ? 0 : fail(CFG_MALLOC_ERROR);
}

int cfg_PreProcessCmdLineArg(int /*options*/, int count, char **arguments, DdfRecord *ddf,
                             char **text) {
  *text = nullptr;
  if (count < 2 || !ddf) return 0;
  const ddf::ScopedCurrent current(ddf);

  UgnOption *table = nullptr;
  CfgArgResult *results = nullptr;
  int32_t option_count = 0;
  if (const int status = cfg__BuildArgTable(&table, &results, &option_count)) return status;
  const Owned<UgnOption[]> owned_table(table);
  const Owned<CfgArgResult[]> owned_results(results);

  const int status = parseOptions(table, results, option_count, std::span(arguments, count));
  return status ? status : cfg__PreProcArgs(results, option_count, text);
}
