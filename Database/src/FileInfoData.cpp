#include "Database/FileInfoData.h"

#include <cstring>

#include "Core/BFileName.h"

bool FileInfoData::ReadHeaderAndInfo(const BFileName&, HDR& header)
{
    std::memset(header.bytes, 0, sizeof header.bytes);
    // The header generation and the header itself come from the patch-header reader of the
    // legacy formats, which is not part of this program yet: no header can be read.
    m_headerVersion = 0;
    return false;
}
