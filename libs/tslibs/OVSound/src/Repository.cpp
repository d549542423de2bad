#include "OVSound/Repository.h"

namespace OV::SOUND {

Repository::Result Repository::save(OV::GP::Stream& stream) const
{
    return m_root.write(stream) ? kResultOK : kResultWriteFailed;
}

} // namespace OV::SOUND
