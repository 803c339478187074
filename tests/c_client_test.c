/* A client in plain C11: the headers compile, and functions and variables link. */

#include <stdio.h>
#include <string.h>

#include <vyx/vyx.h>

#define CHECK(condition)                                                    \
  if (!(condition)) {                                                       \
    fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
    return 1;                                                               \
  }

int main(void) {
  CHECK(vyx_Initialize(0) == 0);

  /* The client and the library see one variable and one function address. */
  CHECK(olm_CreateList(0, 0, 1, NULL) == NULL);
  CHECK(mpm__LastError == OLM_INVALIDSIZE);
  CHECK(mpm__ErrorTree->compare == mpm__Compare);

  char text[32];
  mpm_Sprintf(text, "%2$s=%1$.1f", 2.5, "x");
  CHECK(strcmp(text, "x=2.5") == 0);

  return vyx_Terminate(0);
}
