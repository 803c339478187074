// The operations of the entries that a clearing removes while a dispatch is under way. Its steps
// may still be running one of them, or walking the chain that they make, so they are released only
// as the outermost dispatch ends.
#pragma once

#include <vyx/map.h>

namespace vyx::map::retired {

extern bool waiting;  ///< Whether the operations of any removed entry wait to be released.

/// Takes the operations of an entry that is about to leave its tree out of use: releases them at
/// once while no dispatch is under way, else keeps them until the outermost one ends. False, with
/// nothing changed, if memory has run out.
bool retire(const MapDtfEntry &entry);

/// Whether a chain is an entry that has left its tree since the outermost dispatch began. The
/// address of a chain that has gone is never read.
bool isGone(const MapDtfEntry *chain);

/// An entry was made at an address that a removed one had, so that a chain there is the new one.
void reuse(const MapDtfEntry *entry);

/// Releases what waits, as the outermost dispatch ends.
void release();

}  // namespace vyx::map::retired
