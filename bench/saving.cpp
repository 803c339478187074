// Saving and restoring a model, beside the least that the C library would do for the same text.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/comparison.h"
#include "bench/fixture.h"
#include "testkit/files.h"

namespace vyx::bench {
namespace {

// Only the save is timed. Creating the parts comes before it, and freeing the model after the
// figure has been taken.
double secondsToSave(const std::string &path, int count, Digits digits = Digits::kAll) {
  Model model(MDA_MEMORY_ONLY);
  model.createParts(count, Links::kChain, digits);
  return secondsFor([&] { require(mda_SaveModel(0, path.c_str(), 1, &model.number())); });
}

double secondsToRestore(const std::string &path, int count) {
  const Model model(MDA_MEMORY_ONLY);
  const double seconds =
      secondsFor([&] { require(mda_RestoreModel(0, path.c_str(), 1, &model.number())); });
  // Reading every part back shows that the restored entities kept their numbers and contents; it
  // is not part of the time.
  model.readParts(count);
  return seconds;
}

Measures saveAndRestore(int count) {
  const testkit::TempDir dir;
  const std::string path = dir.path("parts.txt");
  // A braced list is evaluated from left to right, so the file is written before it is restored.
  return {secondsToSave(path, count), secondsToRestore(path, count)};
}

// Writes text of the same shape as a saved part, with 16 significant digits. The reference to the
// part before is 1:0 for the first one.
void printParts(const std::string &path, int count) {
  FILE *file = std::fopen(path.c_str(), "w");
  check(file != nullptr);
  for (int number = 1; number <= count; ++number) {
    const auto [v, name] = PartData(number);
    check(std::fprintf(file, "#%d = part(%.16g,%.16g,%.16g,%.16g,%.16g,%.16g,1:%d,\n   \"%s\");\n",
                       number, v[0], v[1], v[2], v[3], v[4], v[5], number - 1, name) > 0);
  }
  // Closing writes out what is still buffered, so it belongs to the timed work, and a failure here
  // means an incomplete file.
  require(std::fclose(file));
}

/// Converts the doubles of a saved model, wherever its lines break, and passes over the rest.
void scanParts(const std::string &path, int count) {
  FILE *file = std::fopen(path.c_str(), "r");
  check(file != nullptr);
  int number = 0;
  // Starts as if a part 0 had just been read: six values are filled and the first is 0, so the
  // check at the first '#' passes.
  int filled = kValueCount;
  double values[kValueCount] = {};
  for (char line[256]; std::fgets(line, sizeof line, file);) {
    char *cursor = line;
    if (*cursor == '#') {
      // Each new part first checks the one before it. At the line of part 3, `values[0]` must
      // truncate to 2, and `number` then becomes 3.
      check(filled == kValueCount && static_cast<int>(values[0]) == number++);
      cursor = std::strchr(line, '(') + 1;
      filled = 0;
    }
    // strtod() leaves the cursor behind the number, and the increment steps over the comma. At a
    // line break the loop stops with `filled` kept, so the next line goes on with the same part.
    for (; filled < kValueCount && *cursor != '\n'; ++cursor) {
      values[filled++] = std::strtod(cursor, &cursor);
    }
  }
  check(number == count);
  require(std::fclose(file));
}

Measures printAndScan(int count) {
  const testkit::TempDir dir;
  const std::string saved = dir.path("saved.txt");
  // Its time is dropped, as only the file is wanted. scanParts() then reads the very format that
  // mda_RestoreModel() reads on our side.
  secondsToSave(saved, count);
  return {secondsFor([&] { printParts(dir.path("printed.txt"), count); }),
          secondsFor([&] { scanParts(saved, count); })};
}

Measures restoreShort(int count) {
  const testkit::TempDir dir;
  const std::string path = dir.path("parts.txt");
  // Part 12 is saved with values such as 12.5 and 25, so there are far fewer digits to convert
  // than in saveAndRestore().
  secondsToSave(path, count, Digits::kShort);
  return {secondsToRestore(path, count)};
}

Measures scanShort(int count) {
  const testkit::TempDir dir;
  const std::string path = dir.path("parts.txt");
  secondsToSave(path, count, Digits::kShort);
  return {secondsFor([&] { scanParts(path, count); })};
}

}  // namespace

std::vector<Comparison> savingComparisons() {
  return {
      {Table::kSpeed,
       "speed/saving",
       {{"mda_SaveModel / fprintf", 0.25}, {"mda_RestoreModel / fgets and strtod", 0.6}},
       saveAndRestore,
       printAndScan},
      {Table::kSpeed,
       "speed/saving_short",
       {{"mda_RestoreModel, short doubles / fgets and strtod", 0.6}},
       restoreShort,
       scanShort},
      growth("saving", {"save", "restore"}, saveAndRestore),
  };
}

}  // namespace vyx::bench
