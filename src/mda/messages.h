#pragma once

namespace vyx::mda {

void installMessages();

}  // namespace vyx::mda
