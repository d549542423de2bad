#pragma once
// ov::tessora_feature: the sampler's four hidden feature toggles over OV::GP::Features, read from
// the "Tessora Application" preferences domain. init right after OV::GP::Lib::init and deInit at
// shut-down, on the main thread; enabled from any thread in between.

#include <string>
#include <vector>

namespace ov::tessora_feature {

enum Feature : int {
    kInstrumentInfoFlag = 0, // resetting an instrument clears a flag of its information block
    kTestAutomation = 1,     // the test keyword server and the substitute product registry
    kLibraryProductId = 2,   // instruments record their library's product; one more monitor selector
    kCoreDspEffect = 3,      // effect type 32 becomes available
};

void init();
bool enabled(Feature feature);
void deInit();
// The value names of the toggles in toggle order, 40 hexadecimal digits each; built once.
const std::vector<std::string>& hashList();

} // namespace ov::tessora_feature
