#pragma once
// The fixture of the parameter-dispatcher suites: instrument 0 of slot 0 with four groups, every
// group's edit flag set, and short forms of the dispatcher calls. Used on the test's own thread,
// but for onAudioThread, which hands its body to a real audio thread.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParVal.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"

#include "AudioThreadRunner.h"
#include "EngineTestFixture.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tessora::test::params {

using Rep = BParProperties::rep_mode;
constexpr Rep kNat = BParProperties::repNatural;
constexpr Rep kUni = BParProperties::repUnity;
constexpr Rep kText = BParProperties::repDisplay;
constexpr Rep kExists = BParProperties::repExists;
constexpr int kNumGroups = 4;
constexpr int kMainBus = 1;
constexpr int kFirstInsertBus = 3;
constexpr BParTag tagOf(int n) { return static_cast<BParTag>(n); }

// Where an effect slot sits and the address that names it: an output channel's slot (programs
// from the first output channel), a group's insert slot (group 0 or more), a send slot (generic
// 0) or the slot of the bus whose number is the generic index.
struct EffectPlace {
    const char* name;
    int prog, obj, group, generic;
};

// One float knob of an effect family: its reset value and text, and two values to write.
struct EffectTagRow {
    const char* name;
    int tag;
    int type;          // the effect the tag belongs to
    float reset;       // after BParFX::ResetParameters
    const char* shown; // the reset value's text
    float natural;     // a value to write, unlike the reset value
    float other;       // a second one
    std::function<float&(BParFX&)> field;
};

class BEngineParametersTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        while (program->GetNumGroups() < kNumGroups)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        for (int g = 0; g < kNumGroups; ++g)
            program->GetGroup(g)->selectedForEdit = true;
    }

    BParVal get(int prog, int tag, Rep rep, int obj, int group, int generic)
    {
        return engine->IO_GetEnginePar(prog, tagOf(tag), rep, obj, group, generic);
    }
    int set(int prog, int tag, Rep rep, BParVal v, int obj, int group, int generic, bool thisOnly = true)
    {
        return engine->IO_SetEnginePar(prog, tagOf(tag), rep, v, obj, group, generic, thisOnly, false, true);
    }
    // The slot of a place, made when missing, holding an effect of the given type.
    BParFX& slotAt(const EffectPlace& p, int type)
    {
        BParFX* fx = nullptr;
        if (p.prog >= BEngine::kFirstOutputChannelProgram) {
            fx = &engine->GetBank()->outputConfiguration.partitions[p.prog - BEngine::kFirstOutputChannelProgram].fx[p.obj];
        } else {
            auto& chain = p.group >= 0 ? program->GetGroup(p.group)->effects
                          : p.generic == 0 ? program->sendFXPars
                                           : program->GetBusByNumber(p.generic)->fxParams;
            fx = chain.Get(p.obj);
            if (fx == nullptr)
                fx = chain.Create(p.obj);
        }
        fx->effectType = type;
        return *fx;
    }
    BParVal at(const EffectPlace& p, int tag, Rep rep) { return get(p.prog, tag, rep, p.obj, p.group, p.generic); }
    int put(const EffectPlace& p, int tag, Rep rep, BParVal v) { return set(p.prog, tag, rep, v, p.obj, p.group, p.generic); }
    int putText(const EffectPlace& p, int tag, const std::string& typed)
    {
        std::vector<char> buffer(typed.begin(), typed.end());
        buffer.push_back('\0');
        return put(p, tag, kText, BParVal(buffer.data()));
    }

    BGroup& group(int g) { return *program->GetGroup(g); }
    BParSrcMode& src(int g) { return group(g).srcMode; }
    void setTempo(float bpm) { engine->GetBank()->masterTempo = static_cast<std::int32_t>(bpm * 1000.0f); }

    // Marks every effect template of every group inactive; a rebuild activates them again, so
    // rebuilt(g) shows whether a write rebuilt group g's effects.
    void clearRebuildMarks()
    {
        for (int g = 0; g < kNumGroups; ++g)
            for (auto& slot : group(g).fxTemplates)
                slot.active = false;
    }
    bool rebuilt(int g) { return group(g).fxTemplates[0].active; }

    std::vector<float> groupVolumes() const
    {
        std::vector<float> v;
        for (int g = 0; g < kNumGroups; ++g)
            v.push_back(program->GetGroup(g)->volume);
        return v;
    }
    BScriptParser& scriptOfSlot(int slot)
    {
        if (program->GetScriptParser(slot) == nullptr)
            program->SetScriptParser(slot, new BScriptParser(engine.get()));
        BScriptParser& parser = *program->GetScriptParser(slot);
        parser.SetScriptText("on init\nend on\n");
        return parser;
    }
};

// Runs `body` once on a real audio thread, after one of its blocks and under the real-time guard
// (an allocation, free or lock in it aborts the test), and returns once that thread has stopped.
template <class Body>
void onAudioThread(BEngine& engine, Body&& body)
{
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    tessora::test::AudioThreadRunner audio(engine, [&] {
        if (!go.load() || done.load())
            return;
        {
            platform::RealtimeScope realtime;
            body();
        }
        done = true;
    });
    go = true;
    while (!done.load())
        std::this_thread::yield();
    audio.Stop();
}

// A typed text as the dispatcher takes it: writable and terminated.
inline std::vector<char> typed(const std::string& s)
{
    std::vector<char> t(s.begin(), s.end());
    t.push_back('\0');
    return t;
}

inline std::string text(const BParVal& v) { return v.GetS() != nullptr ? v.GetS() : "<null>"; }

} // namespace tessora::test::params
