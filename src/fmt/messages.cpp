#include <vyx/fmt.h>

#include "mpm/template.h"
#include "support/text.h"
#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(FMT_CURDATE, " %.3s, %.3s %.2s, %.4s"),
    VYX_MESSAGE(FMT_CURTIME, " %.8s"),
    VYX_MESSAGE(FMT_ERRORTOTAL, " The following message was issued %d time(s)"),
    VYX_MESSAGE(FMT_ERRORISSUE, "  and suppressed after %d time(s)"),
    VYX_MESSAGE(FMT_ERRORTERM, " \n"),
    VYX_MESSAGE(FMT_NOERROR, " No errors.\n"),
    VYX_MESSAGE(FMT_ERRORSUMMARY,
                " Information: %d\n"
                "Status:      %d\n"
                "Warning:     %d\n"
                "Error:       %d\n"
                "Fatal:       %d\n"),
    VYX_MESSAGE(FMT_ELAPSEDTIME, " %02d:%02d:%02d"),
    VYX_MESSAGE(FMT_TF, " %s:%s"),
    VYX_MESSAGE(FMT_PTR, "+#%ld:%<lld>"),
    VYX_MESSAGE(FMT_TEST, "+TF = %<TF>, PTR = %<PTR>\n"),
    VYX_MESSAGE(FMT_PTR2, "+0x%<llx>"),
    VYX_MESSAGE(FMT_DTF, " %s:%s:%s"),
    VYX_MESSAGE(FMT_ENTITYHEADER,
                "  Name                                                                    Count\n"
                "------------------------------------------------------------------------------\n"),
    VYX_MESSAGE(FMT_ENTITYCOUNT, "  %-69s   %5d\n"),
    VYX_MESSAGE(FMT_ENTITYTOTAL,
                " ------------------------------------------------------------------------------\n"
                "                                                              Total      %5d\n"),
    VYX_MESSAGE(FMT_NOMODEL, " No model active.\n"),
    VYX_MESSAGE(FMT_IGES_ORIG, "+IGES %<TF> %s DE#%ld"),
    VYX_MESSAGE(FMT_DXFI_ORIG, " DXF %s handle:%s"),
    VYX_MESSAGE(FMT_STEP_ORIG, " STEP %s PFID #%ld"),
    VYX_MESSAGE(FMT_VDAF_ORIG, " VDAFS %s name:%s"),
    VYX_MESSAGE(FMT_MDA_ORIG, "+MDA %s model:entity %<PTR>"),
    VYX_MESSAGE(FMT_LD, " %ld"),
    VYX_MESSAGE(FMT_LLD, " %lld"),
    VYX_MESSAGE(FMT_LX, " %lx"),
    VYX_MESSAGE(FMT_LLX, " %llx"),
});

constexpr MpmSpecNode kDirectives[] = {
    {"CurDate", fmt__GetCurDate},
    {"CurTime", fmt__GetCurTime},
    {"ErrorSummary", fmt__GetErrorSummary},
    {"ElapsedCPU", fmt__GetElapsedCPU},
    {"ElapsedClock", fmt__GetElapsedClock},
    {"TF", fmt__GetTF},
    {"DTF", fmt__GetDTF},
    {"PTR", fmt__GetPTR},
    {"PTR2", fmt__GetPTR2},
    {"ModelList", fmt__GetModelList},
    {"OrigDesc", fmt__GetOrig},
    {"lld", fmt__Getlld},
    {"llx", fmt__Getllx},
};

}  // namespace

int fmt_Initialize(int /*options*/) {
  kMessages.install();
  vyx::mpm::directives_incomplete = false;
  for (const auto &[name, callback] : kDirectives) {
    vyx::copyText(mpm__Spec.name, name);
    auto *node = static_cast<MpmSpecNode *>(otm_AddObject(0, mpm__SpecTree, &mpm__Spec));
    if (node) {
      node->callback = callback;
    } else {
      vyx::mpm::directives_incomplete = true;
    }
  }
  return 0;
}
