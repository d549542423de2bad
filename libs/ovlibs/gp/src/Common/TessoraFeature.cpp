#include "gp/TessoraFeature.h"

#include <unordered_map>

#include "gp/Features.h"
#include "gp/Hash.h"

namespace ov::tessora_feature {

namespace {

const char* const kProductName = "Tessora Application";

} // namespace

const std::vector<std::string>& hashList()
{
    // Assembled at run time, so the names do not stand in the binary as text.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        const std::string seed = std::string("orvane") + '.' + "tessora" + '.' + "toggle" + '.';
        for (int i = 0; i < 4; ++i)
            list.push_back(OV::GP::HASH::getHash(seed + std::to_string(i), OV::GP::HASH::eSHA1));
        return list;
    }();
    return names;
}

void init()
{
    std::unordered_map<int, std::string> names;
    const auto& list = hashList();
    for (std::size_t i = 0; i < list.size(); ++i)
        names[static_cast<int>(i)] = list[i];
    OV::GP::Features::init(kProductName, names);
}

bool enabled(Feature feature)
{
    return OV::GP::Features::isOn(static_cast<int>(feature));
}

void deInit()
{
    OV::GP::Features::deInit();
}

} // namespace ov::tessora_feature
