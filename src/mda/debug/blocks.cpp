// Checking and dumping chains of blocks, sound or broken, in memory and in the swap file.

#include <optional>

#include "dof/handle.h"
#include "mda/debug/output.h"
#include "mda/entity/traverse.h"
#include "mda/memory/chain.h"
#include "mda/store/swap.h"

namespace vyx::mda {
namespace {

/// Whether a header shows no sign of damage. An overrun from below reaches the link before the
/// magic number, so the words in front of the link count too.
bool looksSound(const Block &block) {
  return block.magic == MDA_MBLOCK_MAGIC && block.reserved1 == 0 &&
         block.size >= dataOffset(block.kind) &&
         reinterpret_cast<uintptr_t>(block.next) % alignof(Block) == 0;
}

Block *trustedNext(const Block *block) {
  return block && looksSound(*block) ? block->next : nullptr;
}

/// The number of different blocks that trusted links reach, by Floyd's search for a cycle.
int32_t reachableBlocks(const Block *head) {
  const Block *slow = head;
  const Block *fast = head;
  do {
    slow = trustedNext(slow);
    fast = trustedNext(trustedNext(fast));
  } while (fast && fast != slow);

  const Block *loop_start = nullptr;
  if (fast) {
    for (loop_start = head; loop_start != fast; fast = fast->next) loop_start = loop_start->next;
  }
  int32_t count = 0;
  bool in_loop = false;
  for (const Block *block = head; block; block = trustedNext(block), ++count) {
    if (block == loop_start && std::exchange(in_loop, true)) break;
  }
  return count;
}

/// What is known of one block in memory and of its link to the next.
struct Finding {
  Block *block;
  bool bad_header = false;
  bool bad_reference = false;
  std::optional<void *> reference = std::nullopt;  ///< What the slot holds, if it could be read.
};

/// Examines an image's blocks in chain order, up to the first bad one.
void examineChain(void *image, FunctionRef<void(const Finding &)> visit) {
  Block *block = blockOf(image);
  const int32_t length = reachableBlocks(block);
  const Block *last = block;
  for (int32_t i = 1; i < length; ++i) last = last->next;
  const bool broken = !looksSound(*last) || last->next;
  const BlockIndex sound_blocks(block, broken ? length - 1 : length);

  for (int32_t i = 0; i < length; ++i, block = block->next) {
    Finding finding = {.block = block, .bad_header = broken && block == last};
    if (block->slot && !finding.bad_header) {
      if (sound_blocks.find(block->slot) != BlockIndex::kNone) {
        finding.reference = load<void *>(block->slot);
        finding.bad_reference = !block->next || finding.reference != dataOf(block->next);
      } else {
        finding.bad_reference = !broken;  // Otherwise the slot may lie beyond the break.
      }
    }
    visit(finding);
  }
}

void showBlock(int32_t number, const Finding &finding) {
  Block *block = finding.block;
  show("Block %ld @ 0x%p,  type %d,  size %ld", number, block, block->kind, block->size);
  if (finding.bad_header) {
    show("  <- Warning: Bad MBlock header");
  } else if (block->kind == MDA_MBLOCK_ARRAY) {
    const MdaArrayHeader &array = arrayOf(block);
    show(",  dims ");
    for (size_t i = 0; i < array.ndims && i < std::size(array.dims); ++i) {
      show("[%ld]", array.dims[i]);
    }
  }
  show(":\n   next block at 0x%p\n   referenced at 0x%p", block->next, block->slot);
  if (finding.reference) show(" (->0x%p)", *finding.reference);
  if (finding.bad_reference) show("  <- Warning: Incorrect reference");
  show("\n\n");
}

struct StoredBlock {
  int64_t offset;
  StoredHeader header;
};

using StoredBlocks = Vector<StoredBlock, kShortChain>;

int badStoredBlock(int64_t offset) {
  return showMessage(MDA_BAD_MBLOCK, MPM_ERROR, reinterpret_cast<void *>(offset));
}

/// Reads the headers of a stored chain. Links must lead forward, which rules out a loop, and stay
/// within the file, which a read beyond its end would make grow.
int readHeaders(DofFile *file, db_ptr entity, StoredBlocks &blocks) {
  const int64_t end = std::max(file->end, file->size);
  int64_t lowest = 0;
  for (int64_t offset = entryOf(entity).Dloc; offset != StoredHeader::kNone;) {
    if (offset < lowest || offset > end - kHeaderSize) return badStoredBlock(offset);
    StoredHeader header;
    if (const int status = dof_ReadWrite(DOF_READ, file, sizeof header, offset, &header)) {
      return status;
    }
    if (header.size > MDA_DBG_MAX_DBLOCK) {
      showMessage(MDA_DBG_BIGDBLOCK, MPM_WARNING, header.size, entity);
    }
    const bool fits = header.size >= kHeaderSize && header.size <= end - offset;
    if (!fits || header.magic != MDA_MBLOCK_MAGIC) return badStoredBlock(offset);
    if (!blocks.push({offset, header})) return fail(MDA_MALLOC_ERR);
    lowest = offset + kHeaderSize;
    offset = header.next;
  }
  return 0;
}

int checkStoredLink(DofFile *file, db_ptr entity, const StoredBlocks &blocks,
                    const StoredHeader &link) {
  const auto inChain = [&](int32_t position) {
    return position >= 0 && position < std::ssize(blocks);
  };
  if (link.owner == StoredHeader::kNone) return 0;
  if (!inChain(link.owner)) return showMessage(MDA_DBG_BADBLOCKNUM, MPM_ERROR, link.owner, entity);

  const StoredBlock &owner = blocks[link.owner];
  if (link.slot_offset < kHeaderSize ||
      link.slot_offset > owner.header.size - int64_t{sizeof(void *)}) {
    return showMessage(MDA_DBG_BADMEMREF, MPM_ERROR, entity);
  }
  int32_t target = 0;
  const int64_t slot = owner.offset + link.slot_offset;
  if (const int status = dof_ReadWrite(DOF_READ, file, sizeof target, slot, &target)) return status;
  return inChain(target) ? 0 : showMessage(MDA_DBG_BADPTRNUM, MPM_ERROR, target, entity);
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__DbgCheckEntityMBlocks(int /*options*/, void *image) {
  if (!image) return 0;
  examineChain(image, [image](const Finding &finding) {
    if (finding.bad_header) showMessage(MDA_BAD_MBLOCK, MPM_ERROR, finding.block);
    if (finding.bad_reference) showMessage(MDA_DBG_BADMEMREF, MPM_ERROR, headerOf(image).own);
  });
  return 0;
}

int mda_DbgDumpMBlocks(int /*options*/, void *image) {
  if (!image) return 0;
  int status = 0;
  int32_t number = 0;
  int64_t total = 0;
  examineChain(image, [&](const Finding &finding) {
    showBlock(number++, finding);
    total += finding.block->size;
    if (finding.bad_reference) status = MDA_DBG_BADMEMREF;
  });
  show("Total size of MBlocks: %lld\n\n", total);
  return status;
}

int mda__DbgCheckEntityDBlocks(int /*options*/, db_ptr entity) {
  if (entity == MDA_NULL_PTR || isReserved(entity)) return 0;
  if (!findLiveEntry(entity)) return fail(MDA_INVALID_PTR);
  const MdaModelRec &model = modelRecordOf(entity);
  if (isMemoryOnly(model)) return 0;

  StoredBlocks blocks;
  if (const int status = readHeaders(model.swap_file, entity, blocks)) return status;
  for (const StoredBlock &block : blocks) {
    if (const int status = checkStoredLink(model.swap_file, entity, blocks, block.header)) {
      return status;
    }
  }
  return 0;
}

int mda_DbgCheckEntity(db_ptr entity) {
  if (mda__DbgCheckEntityDBlocks(0, entity) || !findLiveEntry(entity)) return 0;

  // No lock: its release could store or evict a damaged entity, this or another, and both trust
  // the chain.
  const MdaModelRec &model = modelRecordOf(entity);
  const MdaDirEntry &entry = entryOf(entity);
  if (entry.Mloc) return mda__DbgCheckEntityMBlocks(0, entry.Mloc);
  if (isMemoryOnly(model)) return mda__DbgCheckEntityMBlocks(0, parkedImage(entry));
  OwnedImage copy;
  if (entry.Dloc != MDA_NOT_WRITTEN) readStoredCopy(model, entry, copy);
  return mda__DbgCheckEntityMBlocks(0, copy.get());
}

int mda_DbgCheckModel(int /*options*/, int model) {
  if (model == 0) return 0;
  if (!findModel(model)) return showMessage(MDA_INVALID_MODEL, MPM_ERROR);
  return mda_TraverseModel(0, model, mda_DbgCheckEntity);
}
