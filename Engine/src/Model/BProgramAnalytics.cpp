// The end of an instrument's library usage clock.
#include "Core/BLibrary.h"
#include "Core/BUsageTracking.h"
#include "Engine/Model/BProgram.h"

void BProgram::stopLibraryUsageClock()
{
    // Only the instrument that started a clock (doneLoadingProgramInfo) stops one, under the same
    // product id: the clock counts its starts, so a stop from an instrument that never loaded
    // would end the time of another instrument of the library.
    if (!loadingInfoDone)
        return;
    const BLibrary* library = GetLibraryInfo();
    const std::uint32_t productId = library != nullptr ? library->getProductID() : 0;
    BUsageTracking::StopLibraryClock(productId);
    loadingInfoDone = false;
}
