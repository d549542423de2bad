#include "Engine/Misc/BContMod.h"

void BContMod::Retrigger() { value = initialValue; }

void BContMod::Process(BProcessData&, bool) {}
