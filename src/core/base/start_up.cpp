#include "core/base/start_up.h"

#include "core/text/date_time.h"
#include "core/text/language.h"

namespace quenlo {

void KRT_StartUp() {
    KRT_InitLanguages();
    KRT_InitDateFormat();
}

void KRT_ShutDown() {
    KRT_FreeLanguages();
    KRT_FreeDateFormat();
}

}  // namespace quenlo
