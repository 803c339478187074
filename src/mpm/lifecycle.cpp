// Start-up and shut-down of the message system.

#include "mpm/internal.h"
#include "otm/tree.h"

using namespace vyx;

namespace {

void replace(OtmTreeHdr *&tree, otm::OwnedTree successor) {
  otm_DeleteTree(0, std::exchange(tree, successor.release()));
}

}  // namespace

int mpm_Initialize(int options) {
  if (!mpm__Output) mpm__Output = std::fputs;
  mpm::installMessages();
  mpm_ClearError(options);
  for (FILE *stream : {stderr, stdout}) {
    std::fflush(stream);
    std::setvbuf(stream, nullptr, _IONBF, 0);
  }

  replace(mpm__ExceptionTree, otm::createQuietly(sizeof(MpmExceptionNode), mpm__Compare));
  replace(mpm__SpecTree, otm::createQuietly(sizeof(MpmSpecNode), mpm__SpecCompare));
  replace(mpm__MsgNameTree, otm::createQuietly(sizeof(MpmMsgName), mpm__Compare));
  std::ranges::fill(mpm__MaxErrorLevel, MPM_UNLIMITED);

  if (!mpm__MsgBuffer) mpm__MsgBuffer = allocateArray<char>(MPM_BUFFER_SIZE).release();
  if (!mpm__MsgBuffer) mpm::raiseOutOfMemory();
  return 0;
}

int mpm_Terminate(int options) {
  mpm_CloseTable(0);
  mpm_CloseLog(0);
  mpm_ClearStack(options);
  if (mpm__ErrorStack) olm_DeleteList(0, std::exchange(mpm__ErrorStack, nullptr));
  for (auto *tree : {&mpm__ErrorTree, &mpm__ExceptionTree, &mpm__SpecTree, &mpm__MsgNameTree}) {
    replace(*tree, nullptr);
  }
  std::free(std::exchange(mpm__MsgBuffer, nullptr));
  return 0;
}
