#pragma once
// Sub-blocks of the internal modulator kinds (LFO, envelope, step modulator, envelope follower,
// glide) as far as the oldest text format needs them (see BParLegacySubBlock). Part of their
// BParInternalMod; edited on the loading (control) thread.

#include "Engine/BParLegacySubBlock.h"

struct BParLFO : BParModLegacySubBlock {};
struct BParEnv : BParModLegacySubBlock {};
struct BParArp : BParModLegacySubBlock {};
struct BParEnvF : BParModLegacySubBlock {};
struct BParGlide : BParModLegacySubBlock {};
