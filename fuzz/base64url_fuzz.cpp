/*
 * Gives libFuzzer an entry point that runs the Base64 check.
 */
#include "checks.h"

VELDRIN_FUZZ_TARGET(CheckBase64Url)
