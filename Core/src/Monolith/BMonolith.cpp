#include "Core/Monolith/BMonolith.h"

#include <cstring>

namespace BMonolith {

namespace {

std::uint32_t readU32At(const unsigned char* record, int offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

} // namespace

MonolithBase::Iterator::~Iterator()
{
    Clear();
}

void MonolithBase::Iterator::Clear()
{
    for (Entry* entry : entries)
        delete entry;
    entries.clear();
    nextIndex = 0;
    start = -1;
    flags = 0;
}

MonolithBase::MonolithBase() = default;
MonolithBase::~MonolithBase() = default;

MonolithBase* MonolithBase::factory()
{
    return new MonolithBase();
}

// Monolith data is read through BFile, which does not exist yet: until then no entry is ever
// found, which callers already handle as a missing item.
bool MonolithBase::LocatePatch(BFile&, const BFileName&, int&)
{
    return false;
}

bool MonolithBase::LocateSample(BFile&, const BFileName&, int&)
{
    return false;
}

bool MonolithBase::LocateGeneric(BFile&, const BFileName&, int&)
{
    return false;
}

bool MonolithBase::LocateItem(BFile&, const BFileName&, int&)
{
    return false;
}

bool Monolith::CreateIterator(BFile&, const BFileName&, Iterator& iterator, int)
{
    iterator.Clear();
    return false;
}

std::uint32_t MonolithBase::GetPatchLength() const
{
    return readU32At(m_patch, 19);
}

std::uint32_t MonolithBase::GetSampleLength() const
{
    return readU32At(m_sample, 19);
}

std::uint32_t MonolithBase::GetSampleSecondValue() const
{
    return readU32At(m_sample, 23);
}

std::uint32_t MonolithBase::GetGenericLength() const
{
    return readU32At(m_generic, 14);
}

MonolithLocator::Factory MonolithLocator::s_pLocatorFactory = &MonolithBase::factory;

MonolithBase* MonolithLocator::CreateReader()
{
    Factory factory = s_pLocatorFactory ? s_pLocatorFactory : &MonolithBase::factory;
    return factory();
}

} // namespace BMonolith
