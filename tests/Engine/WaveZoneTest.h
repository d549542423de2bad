#pragma once
// Engine suites whose zones play WAVE files from a temporary folder. Adds to an engine fixture
// (Base: one of EngineTestFixture.h's or built on them) the folder, the messages the engine would
// show the user (a failed sample load reports there) and, before the engine goes, the zones'
// samples given back to the process-wide pool, so that no test leaves a sample loaded for the
// next. Used on the test's own thread.

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "gp/Message.h"

#include "FileNameText.h"
#include "TestSupport.h"
#include "WaveTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessora::test {

template <class Base>
class WaveZoneTest : public Base {
protected:
    void SetUpInstrument() override
    {
        Base::SetUpInstrument();
        using Message = OV::GP::Message;
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType, Message::eButton def,
                                               Message::eIcon, const char*) {
            messages.emplace_back(text.data(), text.size());
            return def;
        };
    }
    void TearDownInstrument() override
    {
        OV::GP::Message::s_showMessageFunctor = nullptr;
        releaseSamples();
        Base::TearDownInstrument();
    }

    // Drops every zone's sample from the pool, so that what needs it next has to load the file again.
    void releaseSamples()
    {
        for (int z = 0; z < this->program->GetNumZones(); ++z)
            BSamplePool::ClearSample(*this->program->GetZone(z));
    }
    // A 16-bit mono WAVE file of `frames` frames written into the folder.
    BFileName wave(const std::string& name, int frames, unsigned rate = 44100)
    {
        return pathOf(dir.write(name, monoWave16(frames, rate)));
    }
    // A new zone of group g of instrument 0 with the sample of `file`, loaded from its header
    // through the engine's sample loading.
    BZone& addWaveZone(int g, const BFileName& file)
    {
        const int z = this->program->AddZone(g, nullptr);
        EXPECT_GE(z, 0);
        EXPECT_EQ(this->engine->SetSample(0, z, file, false, false, nullptr, nullptr, true), BEngine::kOk);
        return *this->program->GetZone(z);
    }
    BZone& addWaveZone(int g, const std::string& name, int frames) { return addWaveZone(g, wave(name, frames)); }

    TempDir dir;
    std::vector<std::string> messages;
};

} // namespace tessora::test
