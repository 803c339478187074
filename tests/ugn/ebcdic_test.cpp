// The EBCDIC table against the C library's converter for code page 037.

#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

#include <map>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

#if __has_include(<iconv.h>)
TEST(Ebcdic, IsCodePage037WithTheBracketsBarsAndCircumflexMoved) {
  const iconv_t converter = iconv_open("ISO-8859-1", "IBM037");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "No converter from IBM037";
  // The codes where this table differs: -1 for a code whose character it takes from another.
  const std::map<int, int> moved = {{0x4F, '!'}, {0x5F, '^'}, {0x6A, '|'}, {0xFA, '|'},
                                    {0xAD, '['}, {0xBD, ']'}, {0x8B, '{'}, {0x9B, '}'},
                                    {0x8E, '+'}, {0xB0, -1},  {0xBA, -1},  {0xBB, -1}};
  for (int code = 0; code <= 0xFF; ++code) {
    char in = static_cast<char>(code);
    unsigned char out = 0;
    char *in_next = &in;
    char *out_next = reinterpret_cast<char *>(&out);
    size_t in_left = 1, out_left = 1;
    const bool converted = iconv(converter, &in_next, &in_left, &out_next, &out_left) == 0;
    int expected = converted && out >= 0x20 && out <= 0x7E ? out : -1;
    if (const auto found = moved.find(code); found != moved.end()) expected = found->second;
    EXPECT_EQ(ugn_EbcdicToAscii(code), expected) << code;
  }
  iconv_close(converter);
}
#endif

}  // namespace
}  // namespace vyx::testkit
