#pragma once
// The fixture of the parameter-dispatcher suites: instrument 0 of slot 0 with four groups, every
// group's edit flag set, and short forms of the dispatcher calls. Used on the test's own thread,
// but for onAudioThread, which hands its body to a real audio thread.

#include "Engine/BEngine.h"
#include "Engine/BGroup.h"
#include "Engine/BParProperties.h"
#include "Engine/BParVal.h"
#include "Engine/BProgram.h"
#include "Engine/Script/BScriptParser.h"

#include "AudioThreadRunner.h"
#include "EngineTestFixture.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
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

inline std::string text(const BParVal& v) { return v.GetS() != nullptr ? v.GetS() : "<null>"; }

} // namespace tessora::test::params
