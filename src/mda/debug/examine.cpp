#include "mda/debug/examine.h"

#include <algorithm>
#include <cstring>

#include "ddf/field.h"
#include "mda/store/model.h"
#include "mpm/report.h"
#include "platform/platform.h"

namespace vyx::mda {
namespace {

/// A copy of what lies at an address, or nothing if the process cannot read it there.
template <typename T>
std::optional<T> peek(const void *address) {
  T value;
  if (!address || !platform::copyIfReadable(&value, address, sizeof value)) return std::nullopt;
  return value;
}

/// Whether a header shows no sign of damage. An overrun from below reaches the link before the
/// magic number, so the words in front of the link count too.
bool looksSound(const Block &block) {
  const bool known_kind = block.kind == MDA_MBLOCK_PLAIN || block.kind == MDA_MBLOCK_ARRAY;
  return block.magic == MDA_MBLOCK_MAGIC && known_kind && block.reserved1 == 0 &&
         block.size >= dataOffset(block.kind) &&
         reinterpret_cast<uintptr_t>(block.next) % alignof(Block) == 0;
}

/// Whether a block that looks sound claims no more bytes than the heap gave it, where the heap can
/// tell. Nothing else confirms the size of a plain block.
bool fitsItsAllocation(const Finding &finding) {
  const size_t allocated = platform::allocatedSize(finding.block);
  return allocated == 0 || static_cast<size_t>(finding.header.size) <= allocated;
}

void *dataOf(const Finding &finding) {
  return byteAt(finding.block, dataOffset(finding.header.kind));
}

}  // namespace

bool imageCanBeRead(const void *image) {
  if (reinterpret_cast<uintptr_t>(image) % alignof(Block) != 0 || !peek<Block>(blockOf(image))) {
    return false;
  }
  const auto header = peek<MdaEntityHdr>(image);
  if (!header) return false;
  const MdaModelRec *model = findModel(modelOf(header->own));
  const bool known = model && header->tfi >= 0 && header->tfi < model->ddf->n_entities;
  const size_t size = known ? model->ddf->ent_sizes[header->tfi] : sizeof *header;
  std::byte chunk[256];
  for (size_t at = 0; at < size; at += sizeof chunk) {
    if (!platform::copyIfReadable(chunk, byteAt(image, static_cast<ptrdiff_t>(at)),
                                  std::min(sizeof chunk, size - at))) {
      return false;
    }
  }
  return true;
}

ChainExamination::ChainExamination(const void *image) {
  Finding first = {.block = blockOf(image)};
  if (!findings_.push(first)) {
    error_ = fail(MDA_MALLOC_ERR);
    return;
  }
  while (follow()) {
  }
  if (error_) return;
  findReferences();
}

/// Reads the newest finding's header and decides whether its link leads on, to a new finding.
/// Loops are found by Brent's search, which needs nothing beside the findings.
bool ChainExamination::follow() {
  Finding &finding = findings_.back();
  const auto header = peek<Block>(finding.block);
  if (!header && findings_.size() > 1) {
    findings_.pop();
    findings_.back().bad_header = true;  // Its link names nothing that could be a block.
    return false;
  }
  if (header) finding.header = *header;
  if (header && finding.header.kind == MDA_MBLOCK_ARRAY) {
    finding.array = peek<MdaArrayHeader>(finding.block + 1);
  }
  if (!header || !looksSound(finding.header) ||
      (finding.header.kind == MDA_MBLOCK_ARRAY && !finding.array) || !fitsItsAllocation(finding)) {
    finding.bad_header = true;
    return false;
  }
  Block *const next = finding.header.next;
  if (!next) return false;

  ++steps_;
  if (next == findings_[tortoise_].block) {
    // A loop of `steps_` blocks. Cut the findings after its first round; the block whose link
    // closes it is the bad one.
    const auto at = [&](size_t i) { return i < findings_.size() ? findings_[i].block : next; };
    size_t entry = 0;
    while (at(entry) != at(entry + steps_)) ++entry;
    findings_.truncate(entry + steps_);
    findings_.back().bad_header = true;
    return false;
  }
  if (steps_ == power_) {
    tortoise_ = findings_.size();
    power_ *= 2;
    steps_ = 0;
  }
  if (!findings_.push({.block = next})) {
    error_ = fail(MDA_MALLOC_ERR);
    return false;
  }
  return true;
}

void ChainExamination::findReferences() {
  const bool broken = findings_.back().bad_header;
  const size_t sound = findings_.size() - (broken ? 1 : 0);
  if (!by_address_.resize(sound)) {
    error_ = fail(MDA_MALLOC_ERR);
    return;
  }
  for (size_t i = 0; i < sound; ++i) by_address_[i] = static_cast<int32_t>(i);
  std::ranges::sort(by_address_, std::less(), [&](int32_t i) { return findings_[i].block; });

  const auto owner = [&](const void *slot) -> const Finding * {
    const auto above = std::ranges::upper_bound(by_address_, slot, std::less<const void *>(),
                                                [&](int32_t i) { return findings_[i].block; });
    if (above == by_address_.begin()) return nullptr;
    const Finding &candidate = findings_[above[-1]];
    return slotLiesIn(slot, candidate.block, candidate.header.size) ? &candidate : nullptr;
  };

  whole_ = !broken;
  for (size_t i = 0; i < sound; ++i) {
    Finding &finding = findings_[i];
    const void *slot = finding.header.slot;
    const bool last = i + 1 == findings_.size();
    if (!slot) {
      finding.bad_reference = !last && !broken;  // A block that is followed must be referenced.
    } else if (owner(slot)) {
      finding.reference = peek<void *>(slot);
      finding.bad_reference =
          last || !finding.reference || *finding.reference != dataOf(findings_[i + 1]);
    } else {
      finding.bad_reference = !broken;  // Otherwise the slot may lie beyond the break.
    }
    whole_ &= !finding.bad_reference;
  }
}

const Finding *ChainExamination::blockAt(const void *data, int kind) const {
  // In integers, since a damaged address may lie anywhere, even below a header's size.
  const auto *block =
      reinterpret_cast<const Block *>(reinterpret_cast<uintptr_t>(data) - dataOffset(kind));
  const auto at = std::ranges::lower_bound(by_address_, block, std::less<const void *>(),
                                           [&](int32_t i) { return findings_[i].block; });
  if (at == by_address_.end() || findings_[*at].block != block) return nullptr;
  return findings_[*at].header.kind == kind ? &findings_[*at] : nullptr;
}

bool ChainExamination::holdsArray(const DdfField & /*field*/, const void *slot) const {
  // The walk goes by the block's own kind, whatever the field's, so the guard does too.
  const void *data = load<void *>(slot);
  if (blockAt(data, MDA_MBLOCK_PLAIN)) return true;
  const Finding *finding = blockAt(data, MDA_MBLOCK_ARRAY);
  if (!finding || finding->array->ndims < 1 || finding->array->ndims > DDF_MAX_DIMS) return false;

  // Each row pointer leads on from within the block, and the first of the last level to the
  // elements, from which the walk reads as many as the block has room for.
  for (int level = 1; level < finding->array->ndims; ++level) {
    if (!slotLiesIn(data, finding->block, finding->header.size)) return false;
    data = load<void *>(data);
  }
  return data == byteAt(finding->block + 1, finding->array->data_offset);
}

bool ChainExamination::holdsText(const char *text) const {
  const Finding *finding = blockAt(text, MDA_MBLOCK_PLAIN);
  if (!finding) return false;
  const size_t room = finding->header.size - kHeaderSize;
  return std::memchr(text, '\0', room) != nullptr;
}

}  // namespace vyx::mda
