#pragma once

// The block path (BlockPath.cpp): the only code that includes the stages' run
// headers. Each of them includes RunCode.h first.
#include "CompressorRun.h"
#include "Engine.h"
#include "EnvelopeFilterRun.h"
#include "FilterDelayRun.h"
#include "GrainDelayRun.h"
#include "LowShelfRun.h"
#include "RackReverbRun.h"
