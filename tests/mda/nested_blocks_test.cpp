// A random run of allocating, filling, resizing, reshaping, freeing, unlinking and attaching again
// the blocks of one entity, nested to any depth: blocks hang on slots in the image, in plain blocks
// at any offset, aligned or not, and in the elements of arrays of up to four dimensions. A plain
// reference, a tree of blocks each with its bytes and the places of its children, says what every
// block holds after each step, read through the slots and the row pointers as a client reads it,
// and the size that the library gives for it. The chain must hold exactly those blocks, pass its
// debug check in silence, and come through a duplicate and a trip to the swap file and back whole.
// VYX_NEST_SEED and VYX_NEST_STEPS choose a longer run by hand, and VYX_NEST_TRACE prints each
// step.

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "debug_output.h"
#include "random_choices.h"

namespace vyx::testkit {
namespace {

constexpr int32_t kHolderTf = DDF_MAKE_TF(1, 0);
constexpr int kImageSlots = 8;

/// An entity whose fields are places for blocks, which the library takes for numbers.
struct Holder {
  MdaEntityHdr header;
  double slots[kImageSlots];
};

DdfRecord *holderSchema() {
  static DdfRecord *ddf = [] {
    SchemaBuilder schema("holder");
    schema.entity("holder", kHolderTf, {doubleField("slots").array(kImageSlots)});
    return schema.load();
  }();
  return ddf;
}

uint32_t envNumber(const char *name, uint32_t otherwise) {
  const char *value = std::getenv(name);
  return value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

constexpr int kImage = 0;      ///< The owner of the slots in the image.
constexpr int kDetached = -1;  ///< The owner of the slot of a block that hangs in no entity.

/// What a block should hold. A plain block's bytes are its data as requested; an array's are its
/// elements in row-major order.
struct Node {
  int kind = MDA_MBLOCK_PLAIN;
  std::vector<int32_t> dims;  ///< Of an array.
  size_t element_size = 1;
  std::string bytes;
  int owner = kImage;  ///< The node in whose data the slot lies.
  size_t offset = 0;   ///< Of the slot, in the owner's data or the image's fields.
};

void *loadPointer(const void *at) {
  void *value = nullptr;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void storePointer(void *at, const void *value) { std::memcpy(at, &value, sizeof value); }

class NestedBlocks : public testing::WithParamInterface<int>, public LibraryTest {
 protected:
  NestedBlocks() : model(allocateModel(GetParam(), modelParams(holderSchema()))) {
    require(mda_AllocateEntity2(0, model, kHolderTf, &image, &entity));
  }
  ~NestedBlocks() override { EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0); }

  /// The bytes in which the slots of an owner lie.
  std::byte *dataOf(int owner) {
    if (owner == kImage) return reinterpret_cast<std::byte *>(static_cast<Holder *>(image)->slots);
    if (owner == kDetached) return reinterpret_cast<std::byte *>(&detached);
    return elementsOf(owner);
  }

  size_t sizeOf(int owner) const {
    return owner == kImage ? sizeof(Holder::slots) : nodes.at(owner).bytes.size();
  }

  void *slotOf(const Node &node) { return dataOf(node.owner) + node.offset; }

  /// Clears the slot of a node, as a client does after freeing or unlinking its block.
  void clearSlotOf(const Node &node) {
    storePointer(slotOf(node), nullptr);
    if (node.owner != kImage) {
      std::memset(nodes.at(node.owner).bytes.data() + node.offset, 0, sizeof(void *));
    }
  }

  /// The address that the slot of a node holds.
  void *addressOf(int id) { return loadPointer(slotOf(nodes.at(id))); }

  /// The first element of a node, found through its row pointers as `a[0][0]...` finds it.
  std::byte *elementsOf(int id) {
    const Node &node = nodes.at(id);
    auto *data = static_cast<std::byte *>(addressOf(id));
    if (node.kind == MDA_MBLOCK_ARRAY) {
      for (size_t level = 1; level < node.dims.size(); ++level) {
        data = static_cast<std::byte *>(loadPointer(data));
      }
    }
    return data;
  }

  std::vector<int> childrenOf(int owner) const {
    std::vector<int> children;
    for (const auto &[id, node] : nodes) {
      if (node.owner == owner) children.push_back(id);
    }
    return children;
  }

  /// Whether a slot of 8 bytes at an offset of an owner overlaps none of its other slots.
  bool isFree(int owner, size_t offset) const {
    if (offset + sizeof(void *) > sizeOf(owner)) return false;
    for (const int child : childrenOf(owner)) {
      const size_t other = nodes.at(child).offset;
      if (offset < other + sizeof(void *) && other < offset + sizeof(void *)) return false;
    }
    return true;
  }

  /// A free place for a slot, other than in the nodes of a subtree; false if there is none.
  bool freePlace(int &owner, size_t &offset, int outside = -1) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::vector<int> owners = {kImage};
      for (const auto &[id, node] : nodes) {
        if (node.bytes.size() >= sizeof(void *) && !isWithin(id, outside)) owners.push_back(id);
      }
      owner = owners[random.below(static_cast<int>(owners.size()))];
      const size_t room = sizeOf(owner) - sizeof(void *) + 1;
      if (owner == kImage || nodes.at(owner).kind == MDA_MBLOCK_ARRAY || random.chance(50)) {
        offset = random.below(static_cast<int>(room / 8 + (room % 8 > 0))) * 8;  // Aligned.
      } else {
        offset = random.below(static_cast<int>(room));
      }
      if (isFree(owner, offset)) return true;
    }
    return false;
  }

  /// Whether a node is `root` or lies below it.
  bool isWithin(int id, int root) const {
    for (; id != kImage; id = nodes.at(id).owner) {
      if (id == root) return true;
    }
    return false;
  }

  void forget(int id) {
    for (const int child : childrenOf(id)) forget(child);
    nodes.erase(id);
  }

  std::string randomBytes(size_t size) {
    std::string bytes(size, '\0');
    for (char &byte : bytes) byte = static_cast<char>(random.below(256));
    return bytes;
  }

  /// Fills the bytes of a node that hold no slot with new values, in the block and the reference.
  void scribble(int id) {
    Node &node = nodes.at(id);
    std::string bytes = randomBytes(node.bytes.size());
    for (const int child : childrenOf(id)) {
      std::memcpy(bytes.data() + nodes.at(child).offset, node.bytes.data() + nodes.at(child).offset,
                  sizeof(void *));
    }
    std::memcpy(elementsOf(id), bytes.data(), bytes.size());
    node.bytes = bytes;
  }

  static size_t product(const std::vector<int32_t> &dims) {
    size_t count = 1;
    for (const int32_t dim : dims) count *= dim;
    return count;
  }

  std::vector<int32_t> randomDims(size_t rank) {
    std::vector<int32_t> dims(rank);
    for (int32_t &dim : dims) dim = 1 + random.below(rank == 1 ? 12 : rank == 2 ? 6 : 3);
    return dims;
  }

  void allocate() {
    int owner = kImage;
    size_t offset = 0;
    if (!freePlace(owner, offset)) return;
    Node node;
    node.owner = owner;
    node.offset = offset;
    void *const slot = dataOf(owner) + offset;
    const int choice = random.below(10);
    if (choice < 4) {
      const size_t size = random.chance(10) ? 0 : 1 + random.below(random.chance(20) ? 400 : 40);
      trace("malloc " + std::to_string(size));
      ASSERT_EQ(mda_Malloc(0, image, size, static_cast<void **>(slot)), 0);
      node.bytes.assign(size, '\0');
    } else if (choice < 6) {
      std::string text = randomBytes(random.below(30));
      for (char &c : text) c = c ? c : 'x';
      trace("strdup " + std::to_string(text.size()));
      ASSERT_EQ(mda_Strdup(0, image, text.c_str(), static_cast<char **>(slot)), 0);
      node.bytes = text + '\0';
    } else {
      node.kind = MDA_MBLOCK_ARRAY;
      node.dims = randomDims(1 + random.below(4));
      node.element_size = 8 * (1 + random.below(3));
      trace("array of rank " + std::to_string(node.dims.size()));
      ASSERT_EQ(mda__MallocArray(0, image, node.element_size, static_cast<int>(node.dims.size()),
                                 node.dims.data(), static_cast<void **>(slot)),
                0);
      node.bytes.assign(product(node.dims) * node.element_size, '\0');
    }
    const int id = next_id++;
    nodes[id] = node;
    // New memory is zero-filled, whatever the heap held before.
    ASSERT_EQ(std::string(reinterpret_cast<char *>(elementsOf(id)), node.bytes.size()), node.bytes);
    if (node.kind == MDA_MBLOCK_ARRAY || random.chance(70)) scribble(id);
  }

  int anyNode(int kind = 0) {
    std::vector<int> ids;
    for (const auto &[id, node] : nodes) {
      if (kind == 0 || node.kind == kind) ids.push_back(id);
    }
    return ids.empty() ? -1 : ids[random.below(static_cast<int>(ids.size()))];
  }

  /// Resizes a plain block. The slots that lie wholly in what it keeps go with the data.
  void resize() {
    if (const int id = anyNode(MDA_MBLOCK_PLAIN); id >= 0) resize(id, image);
  }

  /// Resizes the plain block of a node, which the entity `owner` holds, or no entity if it is null.
  void resize(int id, void *owner) {
    Node &node = nodes.at(id);
    const size_t size = random.below(random.chance(20) ? 400 : 60);
    trace("realloc " + std::to_string(node.bytes.size()) + " to " + std::to_string(size));
    // The slots that it cannot keep leave their bytes behind, as far as they reach.
    for (const int child : childrenOf(id)) {
      std::memcpy(node.bytes.data() + nodes.at(child).offset, slotOf(nodes.at(child)),
                  sizeof(void *));
    }
    void *const slot = slotOf(node);
    ASSERT_EQ(mda_Realloc(0, owner, loadPointer(slot), size, static_cast<void **>(slot)), 0);
    for (const int child : childrenOf(id)) {
      if (nodes.at(child).offset + sizeof(void *) > size) forget(child);
    }
    nodes.at(id).bytes.resize(size, '\0');
  }

  /// Reshapes an array. The slots in the elements that both shapes have go with them.
  void reshape() {
    if (const int id = anyNode(MDA_MBLOCK_ARRAY); id >= 0) reshape(id, image);
  }

  void reshape(int id, void *owner) {
    Node &node = nodes.at(id);
    const bool discard = random.chance(20);
    const std::vector<int32_t> dims = randomDims(node.dims.size());
    trace(discard ? "reshape discarding" : "reshape");
    void *const slot = slotOf(node);
    ASSERT_EQ(mda__ReallocArray(discard ? MDA_REALLOC_DISCARD : 0, owner, loadPointer(slot),
                                node.element_size, static_cast<int>(dims.size()), dims.data(),
                                static_cast<void **>(slot)),
              0);

    std::string bytes(product(dims) * node.element_size, '\0');
    std::map<size_t, size_t> moved;  // Old element offsets to new ones.
    for (size_t old_index = 0; old_index < product(node.dims); ++old_index) {
      size_t rest = old_index, new_index = 0, stride = 1;
      bool inside = !discard;
      for (size_t k = dims.size(); k-- > 0;) {
        const size_t i = rest % node.dims[k];
        rest /= node.dims[k];
        inside &= i < static_cast<size_t>(dims[k]);
        new_index += i * stride;
        stride *= dims[k];
      }
      if (!inside) continue;
      moved[old_index * node.element_size] = new_index * node.element_size;
      std::memcpy(bytes.data() + new_index * node.element_size,
                  node.bytes.data() + old_index * node.element_size, node.element_size);
    }
    for (const int child : childrenOf(id)) {
      Node &held = nodes.at(child);
      const size_t start = held.offset / node.element_size * node.element_size;
      if (const auto found = moved.find(start); found != moved.end()) {
        held.offset = found->second + held.offset - start;
      } else {
        forget(child);
      }
    }
    Node &reshaped = nodes.at(id);
    reshaped.dims = dims;
    reshaped.bytes = bytes;
  }

  /// Frees a block, or takes it out and attaches it again elsewhere, with all that hangs on it.
  void release() {
    const int id = anyNode();
    if (id < 0) return;
    Node &node = nodes.at(id);
    const int options = node.kind == MDA_MBLOCK_ARRAY ? MDA_FREE_ARRAY : 0;
    void *const slot = slotOf(node);
    void *const data = loadPointer(slot);
    if (random.chance(50)) {
      trace("free");
      ASSERT_EQ(mda_Free(options, image, data), 0);
      clearSlotOf(node);
      forget(id);
      return;
    }
    int owner = kImage;
    size_t offset = 0;
    if (!freePlace(owner, offset, id)) return;
    trace("unlink and attach again");
    ASSERT_EQ(mda_Free(options | MDA_FREE_UNLINK, image, data), 0);
    clearSlotOf(node);
    // While it is independent, the block may be resized with what hangs on it.
    nodes.at(id).owner = kDetached;
    nodes.at(id).offset = 0;
    storePointer(&detached, data);
    if (random.chance(50)) {
      trace("  resized alone");
      if (nodes.at(id).kind == MDA_MBLOCK_PLAIN) {
        resize(id, nullptr);
      } else {
        reshape(id, nullptr);
      }
      if (HasFatalFailure()) return;
    }
    Node &moved = nodes.at(id);
    moved.owner = owner;
    moved.offset = offset;
    const int add = moved.kind == MDA_MBLOCK_ARRAY ? MDA_ADD_ARRAY : 0;
    ASSERT_EQ(
        mda_AddMemory(add, image, loadPointer(&detached), static_cast<void **>(slotOf(moved))), 0);
  }

  /// Exchanges the addresses in two slots, as a client that sorts its texts does.
  void exchange() {
    const int a = anyNode(), b = anyNode();
    if (a < 0 || a == b || isWithin(a, b) || isWithin(b, a)) return;
    trace("exchange");
    void *const slot_a = slotOf(nodes.at(a));
    void *const slot_b = slotOf(nodes.at(b));
    void *const data_a = loadPointer(slot_a);
    storePointer(slot_a, loadPointer(slot_b));
    storePointer(slot_b, data_a);
    std::swap(nodes.at(a).owner, nodes.at(b).owner);
    std::swap(nodes.at(a).offset, nodes.at(b).offset);
    exchanged = true;
  }

  void freeAll() {
    trace("free all");
    ASSERT_EQ(mda_FreeAll(0, image), 0);
    for (int i = 0; i < kImageSlots; ++i) storePointer(&static_cast<Holder *>(image)->slots[i], {});
    for (const int child : childrenOf(kImage)) forget(child);
  }

  /// Leaves memory and comes back, by way of the swap file or the parked image.
  void swap() {
    trace("swap");
    ASSERT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
    flushCache(model);
    void *const before = image;
    ASSERT_EQ(mda_LockEntity(0, entity, &image), 0);
    exchanged &= image == before;
  }

  /// Reads every block through its slot, from the image down, and compares it with the reference.
  /// A slot is followed only to a block of the chain, and a row pointer only where it should lead.
  void expectHeld(const std::string &what) {
    SCOPED_TRACE(what);
    std::map<const void *, const MdaMBlockHdr *> chain;  // By data address.
    for (const MdaMBlockHdr *block = blockOf(image).next; block && chain.size() <= nodes.size();
         block = block->next) {
      const size_t offset = block->kind == MDA_MBLOCK_ARRAY ? 88 : 40;
      chain[reinterpret_cast<const std::byte *>(block) + offset] = block;
    }
    // No block stays in the chain that no slot holds.
    EXPECT_EQ(chain.size(), nodes.size());

    std::vector<int> queue = childrenOf(kImage);
    std::set<const void *> seen;
    for (size_t next = 0; next < queue.size(); ++next) {
      const int id = queue[next];
      const Node &node = nodes.at(id);
      const void *const data = addressOf(id);
      const auto found = chain.find(data);
      ASSERT_NE(found, chain.end()) << "block " << id << " is not in the chain";
      const MdaMBlockHdr &block = *found->second;
      ASSERT_EQ(block.magic, MDA_MBLOCK_MAGIC) << id;
      ASSERT_EQ(block.kind, node.kind) << id;
      ASSERT_TRUE(seen.insert(&block).second) << id;
      if (node.kind == MDA_MBLOCK_ARRAY) {
        const auto &array = *reinterpret_cast<const MdaArrayHeader *>(&block + 1);
        ASSERT_EQ(array.ndims, node.dims.size()) << id;
        for (size_t k = 0; k < node.dims.size(); ++k) ASSERT_EQ(array.dims[k], node.dims[k]);
        ASSERT_EQ(array.element_size, static_cast<int64_t>(node.element_size));
        ASSERT_GE(block.size - 40 - array.data_offset, static_cast<int64_t>(node.bytes.size()));
        expectRows(id, reinterpret_cast<const std::byte *>(&array) + array.data_offset);
        if (HasFatalFailure()) return;
      } else {
        ASSERT_EQ(block.size, 40 + static_cast<int32_t>((node.bytes.size() + 3) / 4 * 4)) << id;
      }
      int32_t size = -1;
      mda_GetArraySize(node.kind, data, &size);
      EXPECT_EQ(size, static_cast<int32_t>((node.bytes.size() + 3) / 4 * 4)) << id;
      std::string bytes(reinterpret_cast<const char *>(elementsOf(id)), node.bytes.size());
      for (const int child : childrenOf(id)) {
        std::memcpy(bytes.data() + nodes.at(child).offset,
                    nodes.at(id).bytes.data() + nodes.at(child).offset, sizeof(void *));
        queue.push_back(child);
      }
      ASSERT_EQ(bytes, node.bytes) << id;
    }
    ASSERT_EQ(queue.size(), nodes.size());
    // The check reports what a client has exchanged, until the chain is read in again.
    if (!exchanged) {
      EXPECT_EQ(debugOutputOf([&] { mda__DbgCheckEntityMBlocks(0, image); }), "");
    }
  }

  /// Every row pointer, at every level, leads where row-major order puts its row.
  void expectRows(int id, const std::byte *elements) {
    const Node &node = nodes.at(id);
    const auto *table = static_cast<const std::byte *>(addressOf(id));
    size_t count = 1;
    for (size_t k = 0; k + 1 < node.dims.size(); ++k) {
      count *= node.dims[k];
      const bool last = k + 2 == node.dims.size();
      const std::byte *const target = last ? elements : table + count * sizeof(void *);
      const size_t run = node.dims[k + 1] * (last ? node.element_size : sizeof(void *));
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(loadPointer(table + i * sizeof(void *)), target + i * run) << id;
      }
      table += count * sizeof(void *);
    }
  }

  /// A duplicate holds the same in blocks of its own, and the original stays as it was.
  void expectDuplicated() {
    void *copy = nullptr;
    const int target = random.chance(50) ? model : other_model;
    ASSERT_EQ(mda_DuplicateEntity2(0, target, image, &copy), 0);
    EXPECT_EQ(static_cast<MdaEntityHdr *>(copy)->own, MDA_MAKE_PTR(target, 0));
    EXPECT_EQ(static_cast<MdaEntityHdr *>(copy)->orig, static_cast<MdaEntityHdr *>(image)->orig);
    std::set<const void *> originals;
    for (const MdaMBlockHdr *block = &blockOf(image); block; block = block->next) {
      originals.insert(block);
    }
    for (const MdaMBlockHdr *block = &blockOf(copy); block; block = block->next) {
      EXPECT_EQ(originals.count(block), 0u);
    }
    void *const original = std::exchange(image, copy);
    expectHeld("the duplicate");
    for (const auto &[id, node] : nodes) {
      if (HasFatalFailure()) break;
      for (size_t i = 0; i < node.bytes.size(); ++i) {
        const auto covers = [&](int child) {
          return nodes.at(child).offset <= i && i < nodes.at(child).offset + sizeof(void *);
        };
        if (std::ranges::none_of(childrenOf(id), covers)) {
          elementsOf(id)[i] = ~elementsOf(id)[i];  // A byte that holds no slot.
          break;
        }
      }
    }
    image = original;
    mda_FreeEntity(0, copy);
    expectHeld("the original after its duplicate was changed");
  }

  void trace(const std::string &step) {
    if (std::getenv("VYX_NEST_TRACE")) std::printf("%s\n", step.c_str());
  }

  const int model;
  const int other_model = allocateModel(MDA_MEMORY_ONLY, modelParams(holderSchema()));
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  std::map<int, Node> nodes;
  int next_id = 1;
  bool exchanged = false;
  void *detached = nullptr;
  Random random{1};
};

TEST_P(NestedBlocks, HoldWhatTheReferenceHoldsThroughEveryChange) {
  const uint32_t seed = envNumber("VYX_NEST_SEED", 1);
  const uint32_t steps = envNumber("VYX_NEST_STEPS", 400);
  random = Random(seed + static_cast<uint32_t>(GetParam()));
  size_t longest = 0;
  for (uint32_t step = 0; step < steps; ++step) {
    const int choice = random.below(100);
    if (choice < 40) {
      allocate();
    } else if (choice < 52) {
      resize();
    } else if (choice < 64) {
      reshape();
    } else if (choice < 80) {
      release();
    } else if (choice < 92) {
      exchange();
    } else if (choice < 93) {
      freeAll();
    } else {
      swap();
    }
    if (HasFatalFailure()) return;
    expectHeld("step " + std::to_string(step));
    if (!HasFailure() && step % 10 == 0) expectDuplicated();
    longest = std::max(longest, nodes.size());
    if (HasFailure()) {
      ADD_FAILURE() << "seed " << seed << ", step " << step;
      return;
    }
  }
  trace("longest chain " + std::to_string(longest + 1));
}

// The random run met this with its first seed: a block shrunk to a size that is no multiple of 4
// kept a text whose slot reached past the new size into the rounding, with only part of its address
// copied.
TEST_P(NestedBlocks, ShrinkingPastPartOfASlotFreesWhatHangsOnIt) {
  const auto slot = [&] { return reinterpret_cast<void **>(dataOf(kImage)); };
  ASSERT_EQ(mda_Malloc(0, image, 24, slot()), 0);
  for (const size_t offset : {0, 8, 16}) {
    char **const text =
        reinterpret_cast<char **>(static_cast<std::byte *>(loadPointer(slot())) + offset);
    ASSERT_EQ(mda_Strdup(0, image, "text", text), 0);
  }
  ASSERT_EQ(mda_Realloc(0, image, loadPointer(slot()), 13, slot()), 0);
  EXPECT_STREQ(static_cast<char *>(loadPointer(loadPointer(slot()))), "text");
  int blocks = 0;
  for (const MdaMBlockHdr *at = blockOf(image).next; at; at = at->next) ++blocks;
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(debugOutputOf([&] { mda__DbgCheckEntityMBlocks(0, image); }), "");
  swap();
  EXPECT_STREQ(static_cast<char *>(loadPointer(loadPointer(slot()))), "text");
}

VYX_FOR_EACH_MODEL_KIND(NestedBlocks);

}  // namespace
}  // namespace vyx::testkit
