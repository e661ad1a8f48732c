// ciicones' drawing procedure, which ciicheckcleanup also calls.
#pragma once

#include "imagingtests/cii.h"

extern "C" void run_ciicones(CII_Handle h);
