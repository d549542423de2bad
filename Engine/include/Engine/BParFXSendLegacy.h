#pragma once
// Sub-blocks of the send-effect types of BParFX (delay, chorus, flanger, phaser, reverb) as far
// as the oldest text format needs them (see BParLegacySubBlock). Part of their BParFX; edited on
// the loading (control) thread.

#include "Engine/BParLegacySubBlock.h"

struct BParFXDelay : BParLegacySubBlock {};
struct BParFXChorus : BParLegacySubBlock {};
struct BParFXFlanger : BParLegacySubBlock {};
struct BParFXPhaser : BParLegacySubBlock {};
struct BParFXReverb : BParLegacySubBlock {};
