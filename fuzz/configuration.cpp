// Configuration text with a command line. The input's first line holds the arguments, separated by
// tabs, and the rest is the file. The first byte, before them, picks the schema.

#include <vector>

#include "fuzz/harness.h"
#include "fuzz/models.h"
#include "testkit/files.h"
#include "testkit/sample_schema.h"

namespace vyx::fuzz {
namespace {

using namespace testkit;

/// One count in the text can ask for more elements than are worth the time of writing.
constexpr int64_t kMaxWritten = 500;

/// Everything that takes values. What is written of these can be read back.
std::vector<FieldDecl> options() {
  const std::vector pen = {intField("colour").byDefault(1), doubleField("weight"),
                           vstringField("layer")};
  return {intField("width").byDefault(5).described("w"),
          doubleField("scale").described("s"),
          vstringField("title").described("t"),
          intField("pair").array(2),
          countField("n").described("n"),
          doubleField("knots").array("n").described("k"),
          vstringField("names").array("n"),
          vstringField("paths").unsized().described("p"),
          structField("pen", pen),
          countField("m"),
          structField("pens", pen).array("m"),
          structField("extras", pen).unsized()};
}

DdfRecord *oneSection() {
  static DdfRecord *const ddf = SchemaBuilder().entity("main", DDF_MAKE_TF(1, 0), options()).load();
  return ddf;
}

DdfRecord *twoSections() {
  static DdfRecord *const ddf =
      SchemaBuilder()
          .entity("main", DDF_MAKE_TF(1, 0), options())
          .entity("other", DDF_MAKE_TF(2, 0), {intField("level"), vstringField("title")})
          .load();
  return ddf;
}

/// The text that overrides the file, for vyx_Free().
char *translate(std::string_view line, DdfRecord *ddf) {
  std::vector<std::string> words = {"program"};
  while (!line.empty()) words.emplace_back(takeUntil(line, '\t'));
  std::vector<char *> arguments;
  for (std::string &word : words) arguments.push_back(word.data());
  const int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);

  char *text = nullptr;
  char *rest = nullptr;
  const int status = ddf == oneSection()
                         ? cfg_PreProcessCmdLineArg(0, count, arguments.data(), ddf, &text)
                         : cfg_ProcessCommandLine(0, count, arguments.data(), ddf, &text, &rest);
  REQUIRE(status == 0 || (!text && !rest));
  vyx_Free(0, rest);
  return text;
}

/// Reads a file and writes its model. Nothing if either fails.
std::optional<std::string> rewrite(DdfRecord *ddf, std::string_view file, const char *overrides) {
  const std::string path = scratchPath("written");
  int32_t model = 0;
  const int status = cfg_ParseFile(0, ddf, inputFile(file).c_str(), overrides, &model);
  if (!model) return {};
  const std::optional<int64_t> elements = readEntities(model);
  const bool written = status == 0 && elements && *elements <= kMaxWritten &&
                       cfg_FormatFile(0, model, path.c_str()) == 0;
  cfg_FreeModel(0, model);
  return written ? std::optional(readFile(path)) : std::nullopt;
}

}  // namespace

void exercise(std::string_view input) {
  DdfRecord *const schemas[] = {oneSection(), twoSections(), sample::ddf()};
  if (input.empty()) return;
  DdfRecord *const ddf = schemas[static_cast<unsigned char>(input.front()) % std::size(schemas)];
  input.remove_prefix(1);

  // The line terminator outlasts a shut-down.
  cfg__LineTerm = 0;
  cfg__DelimSize = 0;

  // A line without switches is handed over as it stands.
  const std::string line(takeUntil(input, '\n'));
  char *const translated = translate(line, ddf);
  const auto first = rewrite(ddf, input, line.starts_with('-') ? translated : line.c_str());
  vyx_Free(0, translated);

  // For a DDF of one type, even the empty text makes an entity.
  if (!first || first->empty()) return;
  const auto second = rewrite(ddf, *first, nullptr);
  REQUIRE_GIVEN_MEMORY(second == first);
}

}  // namespace vyx::fuzz
