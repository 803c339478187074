// What the files of this module share.
#pragma once

namespace vyx::ugn {

void installMessages();

void startEnvironment();
void endEnvironment();

void startTempFiles();
void endTempFiles();

}  // namespace vyx::ugn
