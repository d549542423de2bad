#include "Engine/Samples/BSample.h"

#include "Core/BFile.h"
#include "Engine/Samples/BOCWWrite.h"

namespace {

constexpr unsigned kTypeCodeOCW = 0x544F4357u; // 'TOCW'

} // namespace

int BSample::WriteSampleOCW(const BFileName& target)
{
    // The frames are taken before the file is opened, so a sample that cannot be written
    // leaves an existing file of that name as it was.
    BOCWWrite writer;
    if (const int r = writer.SetData(this); r != kOk)
        return r == 1 ? kErrCannotStream : r;
    BFile file;
    if (file.Open(target, true, true, kTypeCodeOCW) != BFile::kOk || !file.IsOpen())
        return kErrNotOpened;
    const int written = writer.Write(file);
    writer.FreePCMBuf();
    const bool closed = file.Close() == 0;
    if (written != kOk)
        return written;
    return closed ? kOk : kErrTruncated;
}
