/*
 * Tests the growable string of the dst functions, first with fixed cases for edits at both ends,
 * growth, sources inside the string itself and lengths that cannot be had. A long random run then
 * applies the same edits to the library's string and to a model built on std::string, and compares
 * length, capacity and bytes after each step. The fixture starts from a zeroed string and frees it
 * at the end, so a test may stop anywhere. The growth rules are written out in the model, and a
 * change to the library's growth has to be repeated there.
 */
#include <bit>
#include <cstdlib>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

/// Runs of a few seconds at most; VYX_TEST_ROUNDS asks for more.
int rounds(int normal) {
  // Text that is not a number gives 0, and the random test then runs no rounds.
  const char *wanted = std::getenv("VYX_TEST_ROUNDS");
  return wanted ? std::atoi(wanted) : normal;
}

class String : public LibraryTest {
 protected:
  ~String() override { dst_Free(&string); }

  std::string text() const {
    char *copy = nullptr;
    EXPECT_EQ(dst_Compact(&string, &copy), 0);
    return takeText(copy);
  }

  void append(size_t count) { EXPECT_EQ(dst_AppendS(&string, std::string(count, 'a').c_str()), 0); }

  // All zeros is a valid empty string without a buffer, so no call is needed to set it up.
  DstString string{};
};

TEST_F(String, IsEditedAtBothEnds) {
  // None of these calls on an empty string may create a buffer, which is why it is still null
  // below.
  EXPECT_EQ(dst_AppendS(&string, nullptr), 0);
  EXPECT_EQ(dst_AppendSn(&string, nullptr, 3), 0);
  EXPECT_EQ(dst_DeleteFirstn(&string, 3), 0);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(string.buffer, nullptr);

  dst_PrependC(&string, 'b');
  dst_AppendS(&string, "cd");
  dst_AppendSn(&string, "efg", 2);
  // Just the low byte is stored: 0x167 becomes 0x67, the letter g.
  dst_AppendC(&string, 0x100 + 'g');
  dst_PrependC(&string, 'a');
  EXPECT_EQ(text(), "abcdefg");

  dst_DeleteFirstn(&string, 2);
  EXPECT_EQ(text(), "cdefg");
  // Deleting more than there is empties the string, and the capacity stays at 64.
  dst_DeleteFirstn(&string, 99);
  EXPECT_EQ(dst_GetLength(&string), 0u);
  EXPECT_EQ(dst_GetCapacity(&string), 64u);
}

TEST_F(String, GrowsToThePowerOfTwoAboveTheLength) {
  // Growing makes room for one byte more than the length: 64 bytes in a new string need 65 and get
  // 128. A string that already has the room does not grow, so 10 + 54 stays at 64 and 100 + 28 at
  // 128, while 129 bytes go to 256.
  const struct {
    size_t first, second, capacity;
  } cases[] = {{10, 0, 64}, {64, 0, 128}, {10, 54, 64}, {100, 28, 128}, {100, 29, 256}};
  for (const auto &[first, second, capacity] : cases) {
    append(first);
    append(second);
    EXPECT_EQ(dst_GetCapacity(&string), capacity) << first << " + " << second;
    dst_Free(&string);
  }
}

TEST_F(String, GrowsByOneInFrontAndDoublesBehind) {
  char *buffer = nullptr;
  // Asking for the C string creates the first buffer of 64 bytes, which 64 characters then fill
  // without moving it.
  ASSERT_EQ(dst_GetCString(&string, &buffer), 0);
  append(64);
  EXPECT_EQ(buffer, string.buffer);

  // The buffer is full, so prepending adds a single byte of room. That fills it again, and
  // appending doubles 65 to 130.
  dst_PrependC(&string, '<');
  EXPECT_EQ(dst_GetCapacity(&string), 65u);
  dst_AppendC(&string, '>');
  EXPECT_EQ(dst_GetCapacity(&string), 130u);
  EXPECT_EQ(text(), "<" + std::string(64, 'a') + ">");
}

TEST_F(String, AppendsItsOwnBytesWhileItGrows) {
  append(60);
  // The 110 bytes outgrow the 64, so the buffer is replaced while the source still points into it.
  ASSERT_EQ(dst_AppendSn(&string, string.buffer + 10, 50), 0);
  EXPECT_EQ(text(), std::string(110, 'a'));
}

TEST_F(String, RefusesAnImpossibleLengthQuietly) {
  append(3);
  // The sum 3 + (UINT64_MAX - 1) wraps to 1 and would seem to fit, so the length has to be checked
  // before it is added.
  EXPECT_EQ(dst_AppendSn(&string, "x", UINT64_MAX - 1), DST_NOMEMORY);
  EXPECT_EQ(text(), "aaa");
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(String, KeepsEverythingWhenALengthNearTheLargestCannotBeHad) {
  append(100);
  const char *buffer = string.buffer;
  const uint64_t room = uint64_t{PTRDIFF_MAX} - 100;  // The most that may be asked for.
  // Added to the 100 bytes, the first wraps to 99 and the second gives UINT64_MAX, where one more
  // byte wraps to 0. The others straddle the limit or lie below it but are too large to allocate.
  for (const uint64_t count : {UINT64_MAX, UINT64_MAX - 100, room + 1, room, uint64_t{1} << 62}) {
    // The source may be the string's own bytes, which must not move away either.
    for (const char *source : {"x", buffer, buffer + 99}) {
      EXPECT_EQ(dst_AppendSn(&string, source, count), DST_NOMEMORY) << count;
      EXPECT_TRUE(string.buffer == buffer && string.capacity == 128 && string.length == 100)
          << count;
    }
  }
  EXPECT_EQ(text(), std::string(100, 'a'));
  EXPECT_THAT(takeErrors(), IsEmpty());
}

/// A string of std::string and the growth rules, which every operation must match in bytes, length
/// and capacity.
struct ModelString {
  std::string bytes;
  uint64_t capacity = 0;
  bool has_buffer = false;

  // The minimum of 64 applies to the first buffer alone; later requests are taken as they are.
  void makeRoom(uint64_t capacity_wanted) {
    capacity = has_buffer ? capacity_wanted : std::max<uint64_t>(capacity_wanted, 64);
    has_buffer = true;
  }
  void appendC(char c) {
    // A string without a buffer gets here too, with 0 >= 0, and the minimum turns the doubled 0
    // into 64.
    if (bytes.size() >= capacity) makeRoom(capacity * 2);
    bytes += c;
  }
  void prependC(char c) {
    if (bytes.size() >= capacity) makeRoom(capacity + 1);
    bytes.insert(bytes.begin(), c);
  }
  void appendSn(std::string_view more) {
    // An empty piece must not create a buffer.
    if (more.empty()) return;
    if (bytes.size() + more.size() > capacity)
      makeRoom(std::bit_ceil(bytes.size() + more.size() + 1));
    bytes += more;
  }
};

TEST_F(String, EveryEditAgreesWithAModelOfBytesAndCapacity) {
  std::mt19937 random(20261229);
  // The argument must be at least 1, since n - 1 would wrap for 0.
  const auto below = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  const auto someBytes = [&] {
    std::string bytes(below(4) == 0 ? below(300) : below(8), '\0');
    // About a quarter of the bytes are forced to zero, so that code which stops at a zero byte
    // shows itself.
    for (char &c : bytes) c = static_cast<char>(below(4) == 0 ? 0 : below(256));
    return bytes;
  };
  for (int run = rounds(40); run > 0; --run) {
    ModelString model;
    for (int step = 0; step < 150; ++step) {
      const std::string bytes = someBytes();
      switch (below(10)) {
        case 0:
        case 1:
          ASSERT_EQ(
              dst_AppendC(&string, 0x300 + static_cast<uint8_t>(bytes.empty() ? 'x' : bytes[0])),
              0);
          model.appendC(bytes.empty() ? 'x' : bytes[0]);
          break;
        case 2:
        case 3:
          ASSERT_EQ(dst_PrependC(&string, bytes.empty() ? -1 : bytes[0]), 0);
          model.prependC(bytes.empty() ? '\xFF' : bytes[0]);
          break;
        case 4:
          ASSERT_EQ(dst_AppendSn(&string, bytes.data(), bytes.size()), 0);
          model.appendSn(bytes);
          break;
        case 5: {
          // The text ends at its first zero byte, as the library sees it. Without one, find
          // returns npos and substr takes everything.
          const std::string text = bytes.substr(0, bytes.find('\0'));
          ASSERT_EQ(dst_AppendS(&string, text.c_str()), 0);
          model.appendSn(text);
          break;
        }
        case 6: {  // a piece of itself, of its spare room, or of both
          if (!string.buffer) break;
          // What a client may have written into the room behind the bytes.
          for (uint64_t i = string.length; i < string.capacity; ++i) {
            string.buffer[i] = static_cast<char>(below(256));
          }
          const size_t from = below(string.capacity);
          const size_t count = 1 + below(string.capacity - from);
          // Copied before the call, which may move the buffer or write over the spare room that
          // the source lies in.
          const std::string piece(string.buffer + from, count);
          ASSERT_EQ(dst_AppendSn(&string, string.buffer + from, count), 0);
          model.appendSn(piece);
          break;
        }
        case 7: {  // a text that lies in itself and ends in it or in its spare room
          if (!string.buffer) break;
          const size_t from = below(string.capacity);
          const size_t end = from + below(string.capacity - from);
          for (uint64_t i = string.length; i < string.capacity; ++i) {
            string.buffer[i] = static_cast<char>(1 + below(255));
          }
          // The spare room holds no zeros at this point, so a text that runs into it ends here. If
          // this position is among the live bytes, the model has to change with it.
          string.buffer[end] = '\0';
          if (end < model.bytes.size()) model.bytes[end] = '\0';
          const std::string text(string.buffer + from);
          ASSERT_EQ(dst_AppendS(&string, string.buffer + from), 0);
          model.appendSn(text);
          break;
        }
        case 8: {
          // The count can exceed the length by up to 2, and erase stops at the end just as the
          // library must.
          const size_t count = below(model.bytes.size() + 3);
          ASSERT_EQ(dst_DeleteFirstn(&string, count), 0);
          model.bytes.erase(0, count);
          break;
        }
        default: {
          char *buffer = nullptr;
          ASSERT_EQ(dst_GetCString(&string, &buffer), 0);
          if (!model.has_buffer) model.makeRoom(64);
          ASSERT_EQ(buffer, string.buffer);
          // The client edits the bytes in place.
          for (char &c : model.bytes) {
            // The address of c within the model gives the index for the same byte in the buffer.
            if (below(8) == 0) buffer[&c - model.bytes.data()] = c = static_cast<char>(below(256));
          }
        }
      }
      ASSERT_EQ(dst_GetLength(&string), model.bytes.size()) << run << ' ' << step;
      ASSERT_EQ(dst_GetCapacity(&string), model.capacity) << run << ' ' << step;
      ASSERT_EQ(std::string_view(string.buffer, dst_GetLength(&string)), model.bytes);
      char *copy = nullptr;
      ASSERT_EQ(dst_Compact(&string, &copy), 0);
      // Compares one byte past the length, so the copy must end in a zero; building it by length
      // keeps zeros inside the text.
      EXPECT_EQ(std::string(copy, model.bytes.size() + 1), model.bytes + '\0');
      std::free(copy);
    }
    // Freeing returns its argument and resets it, so the next run starts from an empty string.
    EXPECT_EQ(dst_Free(&string), &string);
    EXPECT_TRUE(string.buffer == nullptr && string.capacity == 0 && string.length == 0);
  }
}

TEST_F(String, MessageIsNotRegisteredAgainAfterARestart) {
  vyx_Terminate(0);
  vyx_Initialize(0);
  // The bits of the code above the low 16 select the table entry.
  EXPECT_EQ(vyx__Table[DST_NOMEMORY >> 16].texts, nullptr);
}

}  // namespace
}  // namespace vyx::testkit
