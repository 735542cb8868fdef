#pragma once

// Included by every run header (*Run.h): run code is for the block path only.
#ifndef PLUVO_BLOCK_PATH
#error "run code is for the block path only"
#endif

#include "Lanes.h"
