// The message-table file. The library's own messages are issued with the arguments that their
// built-in templates take, while the file offers other texts for them.
//
// An input too short to be such a file is put into one, since a mutation seldom leaves offsets and
// lengths in step: its first byte names a module, and NULs separate the texts that follow.

#include <algorithm>
#include <array>
#include <map>
#include <regex>
#include <tuple>
#include <vector>

#include "fuzz/harness.h"
#include "testkit/sample_schema.h"

namespace vyx::fuzz {
namespace {

constexpr int32_t kDirectorySize = sizeof mpm__Index;
constexpr db_ptr kEntity = MDA_MAKE_PTR(1, 1);

/// A number that is fatal if it is taken for an address.
constexpr uint64_t kNumber = 0x2A;

/// The arguments of a message that are no doubles. Linux passes doubles in registers of their own,
/// so one call with all of these and a few doubles serves every template.
using Words = std::array<uint64_t, 12>;

/// A text that has no terminator if a precision makes that needless.
const char *textFor(const std::string &precision) {
  static std::map<size_t, std::vector<char>> texts;
  if (precision.empty()) return "some text";
  const size_t length = std::stoul(precision);
  return texts.try_emplace(length, length, 'x').first->second.data();
}

Words wordsFor(const char *text) {
  static const std::regex directive(R"(%[-+ #0-9]*(?:\.([0-9]+))?[lh]*(<\w+>|.))");
  static const DdfDtf dtf = {testkit::sample::ddf(), testkit::sample::Point::kTf};
  Words words;
  words.fill(kNumber);
  size_t next = 0;
  for (std::cmatch match; std::regex_search(text, match, directive); text = match[0].second) {
    const std::string name = match[2];
    if (name == "s") {
      words.at(next++) = reinterpret_cast<uintptr_t>(textFor(match[1]));
    } else if (name == "<DTF>") {
      words.at(next++) = reinterpret_cast<uintptr_t>(&dtf);
    } else if (name == "<PTR>" || name == "<PTR2>" || name == "<OrigDesc>") {
      words.at(next++) = kEntity;
    } else if (name.find_first_of("%efg") != 0 && name != "<PFID>") {  // A client registers that.
      words.at(next++) = kNumber;
    }
  }
  return words;
}

void issue(const MpmMsgTable &module, int number) {
  static std::map<int, Words> known;
  const int code = module.module << 16 | number;
  if (!known.contains(code)) known[code] = wordsFor(module.texts[number - 1]);
  std::apply(
      [&](auto... words) { mpm__SetError(0, code, MPM_ERROR, 1.5, -2e300, 0.0, 1e-9, words...); },
      known[code]);
  vyx_Free(0, mpm__GetText(0, module.module, number));
}

/// Gives the directives an entity to describe.
void createEntity() {
  MdaModelParams params;
  mda_GetModelDefaults(0, &params);
  params.ddf = testkit::sample::ddf();
  int32_t model = 0;
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  mda_AllocateModel(MDA_MEMORY_ONLY, &params, &model);
  mda_AllocateEntity2(MDA_LEAVE_UNLOCKED, model, testkit::sample::Point::kTf, &image, &entity);
  REQUIRE(entity == kEntity);
}

/// Each of these formats messages in its turn.
void printDirectives() {
  const DdfDtf dtf = {nullptr, DDF_ANY_TF};
  mpm_Printf("%<TF> %<DTF> %<PTR> %<PTR2> %<OrigDesc>", dtf.tf, &dtf, kEntity, kEntity, kEntity);
  mpm_Printf("%<ElapsedCPU> %<ElapsedClock> %<CurDate> %<CurTime> %<ErrorSummary> %<ModelList>");
}

/// A table file in which the input's texts, over and over, replace those of one module.
std::string tableOf(std::string_view input) {
  const auto module = static_cast<unsigned char>(input.front());
  const std::string_view texts = input.substr(1);
  std::vector<int32_t> words(VYX_MAX_MODULES, -1);
  words[module] = kDirectorySize;

  const int count = vyx__Table[module].count;
  const size_t texts_end = kDirectorySize + count * 2 * sizeof(int32_t) + texts.size();
  std::string_view rest;
  for (int i = 0; i < count; ++i) {
    if (rest.empty()) rest = texts;
    words.push_back(static_cast<int32_t>(texts_end - rest.size()));
    words.push_back(static_cast<int32_t>(takeUntil(rest, '\0').size()));
  }
  return std::string(reinterpret_cast<const char *>(words.data()), words.size() * sizeof(int32_t))
      .append(texts);
}

}  // namespace

void exercise(std::string_view input) {
  createEntity();
  const bool is_short = !input.empty() && input.size() < kDirectorySize;
  const std::string path = is_short ? inputFile(tableOf(input)) : inputFile(input);
  const int status = mpm_OpenTable(0, path.c_str());
  REQUIRE((status == 0) == (mpm__Table != nullptr));
  if (status) return;

  for (const MpmMsgTable &module : vyx__Table) {
    if (mpm__Index[module.module] < 0) continue;
    for (int number = 1; number <= module.count; ++number) issue(module, number);
  }
  printDirectives();
  mpm_DumpStack(MPM_DUMP_OLDEST | MPM_DUMP_NEWEST);
  REQUIRE(mpm_CloseTable(0) == 0);
}

}  // namespace vyx::fuzz
