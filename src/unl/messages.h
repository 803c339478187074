#pragma once

namespace vyx::unl {

void installMessages();

}  // namespace vyx::unl
