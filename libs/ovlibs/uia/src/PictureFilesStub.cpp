// Placeholders until the file readers land in their own sources; every read fails.
#include "uia/Picture.h"

namespace OV::UIA {

bool PictureProperties::read(GP::Stream&) { return false; }
bool PictureProperties::write(GP::Stream&) const { return false; }

bool Picture::readDetect(GP::Stream&, std::int32_t, bool) { return false; }
bool Picture::readPNG(GP::Stream&, std::int32_t, bool) { return false; }
bool Picture::readJPG(GP::Stream&, std::int32_t, bool) { return false; }
bool Picture::readTGA(GP::Stream&, std::int32_t, bool) { return false; }
std::uint32_t Picture::writeTGA(GP::Stream&, std::int32_t) const { return 0; }

} // namespace OV::UIA
