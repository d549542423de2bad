#pragma once
// One generated time machine pro resource manager per rate for a whole test or bench program:
// its instances take a while to make. ensurePool sets up the global pool the manager lives in.

#include "Core/BOptions.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Support/BPoolNew.h"

#include <map>

namespace tessora::test {

inline TM3ResourceManager& SharedTM3Manager(float rate, void (*ensurePool)())
{
    // The pool first, so that the managers' owner, made after it, goes before it at exit and
    // gives the kit instances back (the leak checker does not look into the pool's blocks).
    ensurePool();
    struct Owner {
        std::map<float, TM3ResourceManager*> byRate;
        ~Owner()
        {
            for (auto& entry : byRate)
                if (entry.second != nullptr)
                    entry.second->destroy();
        }
    };
    static Owner managers;
    TM3ResourceManager*& m = managers.byRate[rate];
    if (m == nullptr) {
        if (BOptions::numCPUsUsed < 1)
            BOptions::numCPUsUsed = 1;
        m = BPoolNew<TM3ResourceManager>(rate);
        m->generate(2);
        m->runVoiceAllocation(0, 1);
        m->runVoiceAllocation(1, 1);
    }
    return *m;
}

} // namespace tessora::test
