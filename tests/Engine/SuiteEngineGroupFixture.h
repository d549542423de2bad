#pragma once
// An engine shared by a whole suite (one render thread, since building one is costly), and for
// every test a group in pool memory with a voice that plays it. Suites that need more in SetUp
// call this one's first.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BOptions.h"
#include "MultiTestPool.h"

#include <gtest/gtest.h>

#include <memory>

namespace tessora::test {

class SuiteEngineGroupTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        EnsureGlobalPool();
        savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
    }
    static void TearDownTestSuite()
    {
        engine.reset();
        BOptions::numCPUsUsed = savedCPUs;
    }
    void SetUp() override
    {
        group = BPoolNew<BGroup>();
        ASSERT_NE(group, nullptr);
        voice.group = group;
    }
    void TearDown() override { BPoolDelete(group); }

    static inline std::unique_ptr<BEngine> engine;
    static inline int savedCPUs = 0;
    BGroup* group = nullptr;
    BVoice voice;
};

// The group bound to the suite's engine as a loaded instrument's is, with no voice refresh
// pending; TearDown detaches the test's voice and gives its objects back.
class EngineBoundGroupTest : public SuiteEngineGroupTest {
protected:
    void SetUp() override
    {
        SuiteEngineGroupTest::SetUp();
        group->SetEngineRef(engine.get());
        engine->voiceRefresh.store(false);
    }
    void TearDown() override
    {
        group->firstVoice = nullptr;
        group->playingVoices.store(0);
        engine->ReleaseVoiceObjects(&voice);
        SuiteEngineGroupTest::TearDown();
    }
};

} // namespace tessora::test
