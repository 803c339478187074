// The entry point of every target, and the allowance of memory that it gives each input.

#include "fuzz/harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "testkit/files.h"

// The allocator is called before the sanitizers are ready, and too often to be worth tracing.
#ifdef __clang__
#define UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))
#endif

namespace vyx::fuzz {
namespace {

constexpr size_t kLargestAllocation = 1 << 20;
constexpr size_t kAllowance = 16 << 20;  ///< For all of an input's allocations, freed or not.

bool rationing = false;
bool refused = false;
size_t granted = 0;

UNINSTRUMENTED bool grant(size_t count, size_t size) {
  if (!rationing) return true;
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes > kLargestAllocation ||
      granted + bytes > kAllowance) {
    refused = true;
    errno = ENOMEM;
    return false;
  }
  granted += bytes;
  return true;
}

/// Discards what goes to the standard streams. The sanitizers write to the descriptor beneath.
class Silence {
 public:
  Silence() {
    static FILE *const sink = fopencookie(nullptr, "w", {nullptr, discard, nullptr, nullptr});
    stdout = stderr = sink;
  }

  ~Silence() {
    stdout = out_;
    stderr = err_;
  }

 private:
  static ssize_t discard(void *, const char *, size_t size) { return size; }

  FILE *out_ = stdout;
  FILE *err_ = stderr;
};

}  // namespace

bool memoryRanOut() { return refused; }

std::string scratchPath(std::string_view name) {
  static const testkit::TempDir dir;
  return dir.path() + testkit::kSeparator + std::string(name);
}

std::string inputFile(std::string_view bytes) {
  const bool was_rationing = std::exchange(rationing, false);
  const std::string path = scratchPath("input");
  testkit::writeFile(path, bytes);
  rationing = was_rationing;
  return path;
}

std::string_view takeUntil(std::string_view &text, char separator) {
  const std::string_view taken = text.substr(0, text.find(separator));
  text.remove_prefix(std::min(taken.size() + 1, text.size()));
  return taken;
}

void reportBroken(const char *condition, const char *file, int line) {
  rationing = false;
  dprintf(2, "%s:%d: broken promise: %s\n", file, line, condition);
  std::abort();
}

}  // namespace vyx::fuzz

using namespace vyx::fuzz;

extern "C" {

// The address sanitizer's allocator. Its `new`, which the targets and the fuzzer use, bypasses the
// functions below.
void *__interceptor_malloc(size_t size);
void *__interceptor_calloc(size_t count, size_t size);
void *__interceptor_realloc(void *memory, size_t size);

UNINSTRUMENTED void *malloc(size_t size) noexcept {
  return grant(1, size) ? __interceptor_malloc(size) : nullptr;
}

UNINSTRUMENTED void *calloc(size_t count, size_t size) noexcept {
  return grant(count, size) ? __interceptor_calloc(count, size) : nullptr;
}

UNINSTRUMENTED void *realloc(void *memory, size_t size) noexcept {
  return grant(1, size) ? __interceptor_realloc(memory, size) : nullptr;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Silence silence;
  vyx_Initialize(0);
  granted = 0;
  refused = false;
  rationing = true;
  exercise({reinterpret_cast<const char *>(data), size});
  rationing = false;
  vyx_Terminate(0);
  return 0;
}
}
