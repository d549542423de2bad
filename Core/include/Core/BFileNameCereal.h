#pragma once
// JSON form of a BFileName for cereal archives: a nested object whose single value ("value0")
// is the path's platform text. An empty path is stored as an empty text and reads back empty.

#include "Core/BFileName.h"
#include "gp/FileName.h"

#include <string>

template <class Archive>
void save(Archive& archive, const BFileName& name)
{
    archive(name.IsEmpty() ? std::string() : name.ToGPFileName().getFull());
}

template <class Archive>
void load(Archive& archive, BFileName& name)
{
    std::string text;
    archive(text);
    name = BFileName();
    if (!text.empty())
        name.FromGPFileName(OV::GP::FileName(text));
}
