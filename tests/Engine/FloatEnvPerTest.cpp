// Every test starts with the floating-point environment the binary started with. Blocks a test
// runs on its own thread leave denormals flushed there, as the engine keeps them on its audio
// thread; a later test that counts on denormals must not depend on which tests ran before it.
#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

namespace {

class FloatEnvPerTest : public ::testing::EmptyTestEventListener {
public:
    // Read once every static constructor has run: a library built with fast math sets flushing
    // in its own, which the program's start-up undoes.
    void OnTestProgramStart(const ::testing::UnitTest&) override { m_start = _mm_getcsr(); }
    void OnTestStart(const ::testing::TestInfo&) override { _mm_setcsr(m_start); }

private:
    unsigned m_start = 0x1F80;
};

[[maybe_unused]] const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FloatEnvPerTest);
    return true;
}();

} // namespace
#endif
