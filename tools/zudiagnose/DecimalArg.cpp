/*
 * Hands the strict decimal parsing to the shared host parser.
 */
#include "DecimalArg.h"

#include <zuhost/DecimalText.h>

namespace zudiagnose {

bool parseInt32(const char* text, int32_t* value) { return android::parseDecimal(text, value); }

}  // namespace zudiagnose
