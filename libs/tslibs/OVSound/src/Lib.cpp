#include "OVSound/Lib.h"

namespace OV::SOUND {

const OV::GP::VersionNumber Lib::s_aCompiledVersion = ov::commons::toVersionNumberFromBoostVersion(10700014);

} // namespace OV::SOUND
