/*
 * Gives libFuzzer an entry point that runs the catalogue check.
 */
#include "catalog_check.h"
#include "checks.h"

VELDRIN_FUZZ_TARGET(CheckCatalog)
