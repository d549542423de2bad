#include "gp/CodeSegmentAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

using OV::GP::CodeSegmentAllocator;

TEST(CodeSegmentAllocator, UnprotectMakesExecutableCodeWritableAgainBeforeFree)
{
    const long page = sysconf(_SC_PAGESIZE);
    void* memory = nullptr;
    ASSERT_EQ(posix_memalign(&memory, page, 2 * page), 0);
    std::memset(memory, 0xC3, 2 * page); // ret
    ASSERT_EQ(mprotect(memory, 2 * page, PROT_READ | PROT_EXEC), 0);

    // A range that starts inside a page still covers the whole pages it touches.
    char* inside = static_cast<char*>(memory) + 100;
    ASSERT_TRUE(CodeSegmentAllocator::unprotect(inside, page));
    std::memset(memory, 0, 2 * page); // would fault if a page stayed read-only
    CodeSegmentAllocator::deallocate(memory);
    CodeSegmentAllocator::deallocate(nullptr);
}
