// Parameter addresses from outside (host automation, scripts, the creation-tool link) through the
// two dispatchers: any program, group, object and generic index, any tag and representation must
// be answered (a missing object, a refusal, a value) without reading outside an object, and a
// display answer must always be a text that fits its buffer.
//
// Input: six 32-bit integers (program index, tag, representation, object, group and generic
// index), one flag byte, four bytes read as a float value, then the typed text.

#include "FuzzSupport.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/EP_ValueConverter.h"
#include "Engine/Script/BScriptParser.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kHeader = 6 * sizeof(std::int32_t) + 1 + sizeof(float);

// Instrument 0 with two groups, a compressor in group 0 and a script declaring one control of
// each kind in slot 1; group 0 also holds a mixed-waveform LFO (volume and pitch targets), an
// AHDSR envelope and a velocity source, so the modulator tags find their modulators.
BEngine& engine()
{
    static std::unique_ptr<BEngine> instance = [] {
        if (BPoolMem::globalPoolMem == nullptr) {
            auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
            pool->AddNewArena(64u << 20);
            BPoolMem::globalPoolMem = pool;
        }
        BOptions::numCPUsUsed = 1;
        auto e = std::make_unique<BEngine>();
        e->GetBank()->NewProgram(0);
        BProgram* program = e->GetProgram(0);
        program->AddGroup(-1, nullptr, false);
        e->IO_InsertFXGroup(0, 0, BParFX::typeCompressor, 0, 0);
        BGroup* group = program->GetGroup(0);
        for (int m : {0, 1}) {
            BParInternalMod* mod = group->intMods.Create(m);
            mod->kind = m == 0 ? BParInternalMod::kindLFO : BParInternalMod::kindEnvelope;
            mod->lfoWaveform = BParLFO::multi;
            mod->targetList.count = 2;
            mod->targetList.targets[0].targetId = 2;
            mod->targetList.targets[1].targetId = 6;
        }
        BParExternalMod* velocity = group->extMods.Create(0);
        velocity->source = BExternalModSource::velocity;
        velocity->targetList.count = 1;
        velocity->targetList.targets[0].targetId = 6;
        program->GetGroup(1)->srcMode.mode = BParSrcMode::srcTimeMachine;
        // A versatile filter in group 1 and an SV filter on insert bus 0, with running objects.
        e->IO_InsertFXGroup(0, 0, BParFX::typeFilter, 0, 1);
        program->GetGroup(1)->effects.Get(0)->filterType = 19;
        program->GetGroup(1)->UpdateTemplates(true, false, false, true);
        program->GetInsertBus(0)->InsertFX(0, BParFX::typeFilter, 45);
        program->GetInsertBus(0)->UpdateTemplatesFX(true, false, false, 0, false);
        if (program->GetScriptParser(1) == nullptr)
            program->SetScriptParser(1, new BScriptParser(e.get()));
        BScriptParser* script = program->GetScriptParser(1);
        script->SetScriptText("on init\nend on\n");
        // A knob with a value text, a slider, a switch and an XY pad, as an init callback
        // declares them.
        if (auto* knob = static_cast<BScriptParser::UIKnobControl*>(
                script->createControlPointer("$knob", script_ui::kKnob, 0, true))) {
            knob->initControl(-5, 5, 1);
            knob->text = "label";
        }
        if (auto* slider = static_cast<BScriptParser::UISliderControl*>(
                script->createControlPointer("$slider", script_ui::kSlider, 0, true)))
            slider->initControl(-5, 5);
        script->createControlPointer("$switch", script_ui::kSwitch, 0, true);
        script->createControlPointer("$xy", script_ui::kXY, 2, true);
        return e;
    }();
    return *instance;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto add = [&](const std::string& name, std::int32_t prog, std::int32_t tag, std::int32_t rep, std::int32_t obj,
                   std::int32_t group, std::int32_t generic, std::uint8_t flags, float value, const std::string& text) {
        fuzz::Bytes bytes(kHeader);
        const std::int32_t fields[] = {prog, tag, rep, obj, group, generic};
        std::memcpy(bytes.data(), fields, sizeof fields);
        bytes[sizeof fields] = flags;
        std::memcpy(bytes.data() + sizeof fields + 1, &value, sizeof value);
        bytes.insert(bytes.end(), text.begin(), text.end());
        out.emplace_back(name, bytes);
    };
    add("group volume", 0, 411, 3, 0, 1, 0, 0, 0.5f, "-6");
    add("group pan unity", 0, 412, 2, 0, 0, 0, 1, 0.25f, "");
    add("bus volume all buses", 0, 418, 2, 0, -1, 7, 2, 0.5f, "");
    add("output channel", 8192 + 5, 171, 3, 2, -1, 0, 0, 0.5f, "10");
    add("knob", 0, 711 + 512, 3, 1, -1, 0, 0, 0.5f, "");
    add("xy control", 0, 8397 + 512, 2, 1, -1, 3, 0, 0.5f, "");
    add("intensity", 0, 472, 2, 3, 0, 0, 0, 0.25f, "");
    add("effect of group 0", 0, 171, 2, 0, 0, 0, 0, 0.5f, "");
    add("group tune text", 0, 413, 3, 0, 0, 0, 0, 0.0f, "12.00");
    add("free parameter", 0, 415, 3, 63, 1, 0, 0, 0.0f, "4k");
    add("slot volume without instrument", 641, 422, 2, 0, -1, 0, 0, 0.5f, "");
    add("aux send at an output channel", 8192, 428, 1, 0, -1, 0, 0, 2.0f, "");
    add("group CPU usage", 0, 424, 3, 0, 0, 0, 0, 0.0f, "off");
    add("group reverse from a float", 0, 483, 3, 0, 0, 0, 0, 0.3f, "");
    add("group MIDI channel from a float", 0, 485, 1, 0, 0, 0, 0, 1.0e-43f, "");
    add("group output from a float", 0, 484, 2, 0, 1, 0, 0, 0.5f, "");
    add("LFO mix level", 0, 451, 2, 0, 0, 0, 0, 0.75f, "");
    add("envelope attack text", 0, 434, 3, 1, 0, 0, 0, 0.0f, "250");
    add("row intensity snapped", 0, 469, 1, 0, 0, 17, 0, 0.26f, "");
    add("velocity intensity text", 0, 469, 3, 16, 0, 0, 0, 0.0f, "6");
    add("modulator on from a float", 0, 431, 1, 1, 0, 0, 0, 0.3f, "");
    add("machine speed text", 0, 9, 3, 0, 1, 0, 0, 0.0f, "250");
    add("transient size past the integers", 0, 13, 1, 0, 1, 0, 0, 3.0e38f, "");
    add("machine load at the instrument", 0, 16, 3, 0, -1, 0, 0, 0.0f, "");
    add("insert effect on from a float", 0, 20, 2, 0, 0, 0, 0, 1.0f, "");
    add("insert effect on typed", 0, 20, 3, 0, 0, 0, 0, 0.0f, "0");
    add("insert output gain typed", 0, 21, 3, 0, 0, 0, 0, 0.0f, "-6");
    add("versatile cutoff text", 0, 25, 3, 0, 1, 0, 0, 0.0f, "1,5k");
    add("versatile shift", 0, 29, 2, 0, 1, 0, 1, 0.75f, "");
    add("bus filter cutoff text", 0, 25, 3, 0, -1, 3, 2, 0.0f, "-0");
    add("EQ band gain into a filter slot", 0, 55, 2, 0, -1, 3, 0, 0.9f, "");
    add("morph into the compressor", 0, 66, 2, 0, 0, 0, 0, 0.5f, "");
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeader)
        return 0;
    std::int32_t f[6];
    std::memcpy(f, data, sizeof f);
    const std::uint8_t flags = data[sizeof f];
    float value = 0.0f;
    std::memcpy(&value, data + sizeof f + 1, sizeof value);
    std::string typed(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
    typed = typed.c_str();

    BEngine& e = engine();
    // Keep the instrument's shape: writes change values, never which objects exist.
    const auto tag = static_cast<BParTag>(f[1]);
    const auto rep = static_cast<BParProperties::rep_mode>(f[2]);
    e.IO_SelectAllBuses(0, (flags & 2) != 0);
    const BParVal read = e.IO_GetEnginePar(f[0], tag, rep, f[3], f[4], f[5]);
    if (rep == BParProperties::repDisplay && f[1] >= 0 &&
        !(f[1] >= 1 && f[1] <= parLastWithProperties && BParProperties::Get(f[1]).NatToUnity == nullptr)) {
        if (read.GetS() == nullptr || std::strlen(read.GetS()) >= EP_ValueConverter::kBufSize)
            std::abort();
    }
    const BParVal incoming = rep == BParProperties::repDisplay ? BParVal(typed.data()) : BParVal(value);
    e.IO_SetEnginePar(f[0], tag, rep, incoming, f[3], f[4], f[5], (flags & 1) != 0, (flags & 4) != 0, true);
    (void)e.scriptObjectExists(f[0], f[3], tag);
    return 0;
}
