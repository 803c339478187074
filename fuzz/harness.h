// What the fuzz targets share. Each defines exercise(), and fails by crashing.
#pragma once

#include <string>
#include <string_view>

#include <vyx/vyx.h>

/// Ends the run unless a promise of the library holds.
#define REQUIRE(condition) \
  ((condition) ? void() : vyx::fuzz::reportBroken(#condition, __FILE__, __LINE__))

/// REQUIRE() for a promise that holds only as long as memory lasts.
#define REQUIRE_GIVEN_MEMORY(condition) REQUIRE((condition) || vyx::fuzz::memoryRanOut())

namespace vyx::fuzz {

/// Puts one input through the library, which has just been started and whose output is discarded.
void exercise(std::string_view input);

/// Whether an allocation has been refused for this input. Each has a small allowance, so that one
/// which asks for a huge model meets the library's failure paths and not the fuzzer's limits.
bool memoryRanOut();

/// The path of a file in a directory that lasts as long as the process.
std::string scratchPath(std::string_view name);

/// Writes the input file and returns its path.
std::string inputFile(std::string_view bytes);

/// Removes the text up to a separator, or all of it, and returns that without the separator.
std::string_view takeUntil(std::string_view &text, char separator);

[[noreturn]] void reportBroken(const char *condition, const char *file, int line);

}  // namespace vyx::fuzz
