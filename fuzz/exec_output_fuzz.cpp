/*
 * Gives libFuzzer an entry point that runs the output check.
 */
#include "checks.h"

VELDRIN_FUZZ_TARGET(CheckExecOutput)
