// What the targets do with a model, however they came by it.
#pragma once

#include <optional>
#include <string>

#include <vyx/vyx.h>

namespace vyx::fuzz {

/// A new model with back pointers, which lasts until shut-down; 0 if memory ran out.
int32_t newModel(int options, DdfRecord *ddf, std::string_view name = "");

/// The bytes in one element of a data, count or structure field.
size_t elementSize(const DdfField &field);

/// Reads every byte that a traversal shows of each entity, and returns the number of elements;
/// nothing if an entity cannot be locked or traversed.
std::optional<int64_t> readEntities(int32_t model);

/// Whether the library's own check finds the blocks of every entity sound, in memory and on disk.
bool hasSoundBlocks(int32_t model);

/// The text of a model as it is saved; nothing if saving fails.
std::optional<std::string> saved(int32_t model);

}  // namespace vyx::fuzz
