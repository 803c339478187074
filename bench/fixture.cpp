/*
 * Builds the parts that the trials store, and checks them on the way back. What a part holds
 * follows from its number alone, so createParts() writes PartData of a number and readPart() can
 * recognise it later without keeping a copy. Any failing call goes through require() to abandon(),
 * which ends the program at the place that called it.
 */
#include "bench/fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>

#include "testkit/schema_builder.h"

namespace vyx::bench {

DdfRecord *schema() {
  using namespace testkit;
  // Loaded on the first call and shared by every model after it, so the source and the target of a
  // copy have the same schema.
  static DdfRecord *const ddf =
      SchemaBuilder("bench")
          .entity(
              "part", Part::kTf,
              {doubleField("values").array(kValueCount), ptrField("next"), vstringField("name")})
          .entity("catalogue", Catalogue::kTf,
                  {countField("count"), vstringField("names").array("count")})
          .load();
  return ddf;
}

void abandon(int status, std::source_location where) {
  std::fprintf(stderr, "%s:%u: failed with %#x\n", where.file_name(), where.line(), status);
  std::exit(EXIT_FAILURE);
}

PartData::PartData(int number, Digits digits) {
  for (int i = 0; i < kValueCount; ++i) {
    // The first value truncates to the number in both cases, which isPart() relies on. Part 12
    // with short digits holds 12.5, 25, 37.5 and so on.
    values[i] =
        digits == Digits::kAll ? (number + 1.0 / 7) * (1 - i / 3.3) : (number + 0.5) * (i + 1);
  }
  // Replaces the full stop that ends the text, not the terminator: part 27 ends in 'b', since 27 %
  // 26 is 1.
  name[kNameLength - 1] = static_cast<char>('a' + number % 26);
}

std::vector<int> shuffledNumbers(int count) {
  std::vector<int> numbers(count);
  std::iota(numbers.begin(), numbers.end(), 1);
  // The generator is made anew with its default seed, so both sides of a comparison meet the same
  // order.
  std::ranges::shuffle(numbers, std::mt19937());
  return numbers;
}

Model::Model(int options, bool back_pointers) {
  MdaModelParams params;
  require(mda_GetModelDefaults(0, &params));
  params.ddf = schema();
  params.want_backptrs = back_pointers;
  require(mda_AllocateModel(options, &params, &number_));
}

// The model has to be empty, because entity() takes the number of a part for its place in the
// model.
void Model::createParts(int count, Links links, Digits digits) {
  db_ptr previous = MDA_NULL_PTR;
  for (int number = 1; number <= count; ++number) {
    void *image = nullptr;
    db_ptr created = MDA_NULL_PTR;
    require(mda_AllocateEntity2(0, number_, Part::kTf, &image, &created));
    auto &part = *static_cast<Part *>(image);
    const PartData data(number, digits);
    std::ranges::copy(data.values, part.values);
    require(mda_AddPtr(created, previous, &part.next));
    require(mda_Strdup(0, image, data.name, &part.name));
    require(mda_UnlockEntity(MDA_MODIFIED, created));
    // Without links `previous` stays null, so each part gets a null `next`, as the first one of a
    // chain does.
    if (links == Links::kChain) previous = created;
  }
}

void Model::readPart(int number) const {
  void *image = nullptr;
  require(mda_LockEntity(0, entity(number), &image));
  const auto &part = *static_cast<const Part *>(image);
  check(isPart(number, part.values, part.name));
  require(mda_UnlockEntity(0, entity(number)));
}

void Model::readParts(int count) const {
  for (int number = 1; number <= count; ++number) readPart(number);
}

}  // namespace vyx::bench
