// Mutates a binary DDF where it matters most. Most changes to the file as a whole only break its
// framing, while the layouts that the loader must judge lie in a few bytes of the field records.

#include <cstddef>
#include <cstring>
#include <random>
#include <span>

#include <vyx/ddf.h>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace {

/// The bytes of the field records; none if the file lacks them.
std::span<uint8_t> fieldRecords(std::span<uint8_t> file) {
  size_t at = sizeof(DdfFileHeader) + sizeof(DdfRecord);
  for (DdfSectionHeader header; at + sizeof header <= file.size(); at += header.size) {
    std::memcpy(&header, &file[at], sizeof header);
    at += sizeof header;
    if (static_cast<size_t>(header.size) > file.size() - at) break;
    if (std::strncmp(header.name, "fld_data", sizeof header.name) == 0) {
      return file.subspan(at, header.size);
    }
  }
  return {};
}

void mutate(DdfField &field, std::minstd_rand &random) {
  const auto nudge = [&](auto &value) { value += static_cast<int>(random() % 17) - 8; };
  DdfDimExpr &dimension = field.dims[random() % 2];
  switch (random() % 12) {
    case 0: field.type = random() % (DDF_TYPE_ENDENT + 1); break;
    case 1:
    case 2: field.flags ^= 1 << random() % 8; break;
    case 3: field.n_dims = random() % (DDF_MAX_DIMS + 1); break;
    case 4: nudge(field.offset); break;
    case 5: nudge(field.first_opcode); break;
    case 6: nudge(field.vdesc_start); break;
    case 7: nudge(field.first_reftype); break;
    case 8: nudge(field.default_key); break;
    case 9: nudge(dimension.a); break;
    case 10: nudge(dimension.b); break;
    default: dimension.op = DDF_OP_END + random() % 6;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned seed) {
  std::minstd_rand random(seed);
  const std::span<uint8_t> records = fieldRecords({data, size});
  const size_t count = records.size() / sizeof(DdfField);
  if (count == 0 || random() % 3 == 0) return LLVMFuzzerMutate(data, size, max_size);

  const auto anyRecord = [&] { return &records[random() % count * sizeof(DdfField)]; };
  uint8_t *const target = anyRecord();
  DdfField field;
  std::memcpy(&field, random() % 8 == 0 ? anyRecord() : target, sizeof field);
  do mutate(field, random);
  while (random() % 2);
  std::memcpy(target, &field, sizeof field);
  return size;
}
