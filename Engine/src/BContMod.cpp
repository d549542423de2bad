/*
 * A modulator whose value is reset here but not computed.
 */
#include "Engine/BContMod.h"

void BContMod::Retrigger() { value = initialValue; }

void BContMod::Process(BProcessData&, bool) {}
