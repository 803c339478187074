#pragma once

namespace vyx::hdb {

void installMessages();

}  // namespace vyx::hdb
