/*
 * Answers yes without probing, so callers go straight on to connecting.
 */
#include "WebHelper.h"

bool IsInternetAvailable()
{
    return true;
}
