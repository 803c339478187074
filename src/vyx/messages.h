#pragma once

namespace vyx {

/// Registers the messages of module 0.
void installCoreMessages();

}  // namespace vyx
