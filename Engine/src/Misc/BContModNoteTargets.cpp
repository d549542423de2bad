/*
 * Runs each slot's note statements once per call, after loading the slot's intensity and the
 * source's static signal into the registers.
 */
#include "Engine/Modulation/BModParser.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Misc/BContMod.h"

void BContMod::PrepareTargetsForNote() noexcept
{
    DropHeld();
    const int n = GetNumTargets();
    const float signal = GetStaticSignalValue();
    for (int i = 0; i < n; ++i) {
        BModTargetWithParser* slot = GetTarget(i);
        if (slot == nullptr)
            continue;
        BModParser& program = slot->program;
        program.registers[BModParser::kRegIntensity].value.f = slot->intensity;
        program.registers[BModParser::kRegSignal].value.f = signal;
        // The mask keeps the slot's low six flag bits: 0xC5 carries over as 0x05 before the tail
        // flag is added.
        program.flags = static_cast<std::uint8_t>((slot->flags & 0x3F) | BModParser::kFlagHasTail);
        program.Run(program.noteStatements);
    }
}
