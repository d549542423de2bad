#pragma once
// Installs the sampler's item factory, with which the container readers and writers make their
// items, for the scope's life, and puts back the one before. As a fixture member it is in place
// before the fixture's engine is made and until after it is gone.

#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Item.h"

namespace tessora::test {

class ItemFactoryScope {
public:
    ItemFactoryScope() : m_saved(OV::SOUND::ItemFactory::getInstance())
    {
        OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
    }
    ~ItemFactoryScope() { OV::SOUND::ItemFactory::setInstance(m_saved); }
    ItemFactoryScope(const ItemFactoryScope&) = delete;
    ItemFactoryScope& operator=(const ItemFactoryScope&) = delete;

private:
    OV::SOUND::ItemFactory* m_saved;
};

} // namespace tessora::test
