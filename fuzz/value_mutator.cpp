// Mutates a text of values between commas by whole values. A count and the values that it announces
// must change together for a reader to go on, which changes of single bytes seldom achieve.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace {

constexpr std::string_view kValues[] = {"0",  "1", "2", "3",   "4",    "5",   "6",    "7",
                                        "-1", " ", "",  "1.5", "NULL", "1:1", "\"\"", "\"a\""};

/// Replaces, removes or repeats the value after some comma.
void mutate(std::string &text, std::minstd_rand &random) {
  const size_t comma = text.find(',', random() % text.size());
  if (comma == text.npos) return;
  const size_t length = std::min(text.find_first_of(",;)}", comma + 1), text.size()) - comma;
  const std::string value = "," + std::string(kValues[random() % std::size(kValues)]);
  switch (random() % 5) {
    case 0: text.erase(comma, length); break;
    case 1: text.insert(comma, value); break;
    case 2: text.insert(comma, text.substr(comma, length)); break;
    default: text.replace(comma, length, value);
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned seed) {
  std::minstd_rand random(seed);
  std::string text(data, data + size);
  if (text.find(',') == text.npos || random() % 2) return LLVMFuzzerMutate(data, size, max_size);
  do mutate(text, random);
  while (!text.empty() && random() % 2);
  return text.copy(reinterpret_cast<char *>(data), max_size);
}
