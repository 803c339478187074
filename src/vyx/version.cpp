// The version texts. The build defines the last three.

#include <vyx/core.h>

const char *vyx__Version = "RAVira Version v7.4, created Fri 03/04/2016 15:16:24.97";
const char *vyx__BuildOS = "RAVIRA_BUILD_OS:Unknown";
const char *vyx__OSVersion = "XP";
const char *vyx__CompilerVersion = VYX_COMPILER;
const char *vyx__CompilerOptions = VYX_COMPILER_OPTIONS;
const char *vyx__ChangeSet = VYX_CHANGE_SET;
