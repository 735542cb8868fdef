#pragma once

// Included first by every run header (*Run.h): run code is for the block path
// only, and the lanes' diagnostic setting then covers the stage's code as well.
#ifndef PLUVO_BLOCK_PATH
#error "run code is for the block path only"
#endif

#include "Lanes.h"
