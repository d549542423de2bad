#include "Core/BString.h"

#include "Core/BPoolMem.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <fmt/printf.h>
#include <mimalloc.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define TESSORA_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSORA_TSAN_BUILD 1
#endif
#endif
#if defined(TESSORA_TSAN_BUILD)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// The system mimalloc is not instrumented: ThreadSanitizer does not see it hand a block freed
// on one thread to another (after the first thread ended, say) and reports the new owner's
// first write as a race with the old owner's last one. A release at free and an acquire at
// allocation tell it what mimalloc's own atomics order.
inline void announceHeapFree([[maybe_unused]] void* p)
{
#if defined(TESSORA_TSAN_BUILD)
    __tsan_release(p);
#endif
}

inline void announceHeapAlloc([[maybe_unused]] void* p)
{
#if defined(TESSORA_TSAN_BUILD)
    if (p != nullptr)
        __tsan_acquire(p);
#endif
}

constexpr size_t kClassSizes[] = {16, 32, 64, 128};

// Stored lengths up to this are read straight into the final buffer; longer ones are read in
// pieces of this size, so a corrupt length costs memory only for bytes that really arrive.
constexpr size_t kRetrieveChunk = 1 << 20;

// Float-to-int truncation without undefined behaviour for NaN or out-of-range values.
int truncateToInt(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (x <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(x);
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// ---- StringAllocator ----

int32_t StringAllocator::ClassForSize(size_t needed)
{
    for (int32_t c = 0; c < 4; ++c) {
        if (needed <= kClassSizes[c])
            return c;
    }
    return kUnrecordedClass;
}

size_t StringAllocator::BufferSizeFor(size_t needed)
{
    const int32_t c = ClassForSize(needed);
    return c == kUnrecordedClass ? needed : kClassSizes[c];
}

char* StringAllocator::Allocate(size_t size) const
{
    if (pool) {
        void* p = pool->AllocAligned(size, 64);
        if (p)
            std::memset(p, 0, size);
        return static_cast<char*>(p);
    }
    void* p = mi_malloc(size);
    announceHeapAlloc(p);
    return static_cast<char*>(p);
}

void StringAllocator::Release(char* p) const
{
    if (!p)
        return;
    if (pool) {
        pool->Free(p);
    } else {
        announceHeapFree(p);
        mi_free(p);
    }
}

void StringAllocator::CleanUp()
{
    Release(text);
    text = nullptr;
    sizeClass = kUnrecordedClass;
}

void StringAllocator::Clone(const StringAllocator& src)
{
    if (&src == this)
        return;
    if (sizeClass != kUnrecordedClass && src.sizeClass >= 0 && src.sizeClass < sizeClass) {
        std::strcpy(text, src.text);
        return;
    }
    if (!src.text) {
        CleanUp();
        return;
    }
    const size_t n = std::strlen(src.text);
    const size_t size = src.sizeClass >= 0 && src.sizeClass < kUnrecordedClass ? kClassSizes[src.sizeClass]
                                                                              : BufferSizeFor(n + 1);
    char* p = Allocate(size);
    CleanUp();
    if (!p)
        return;
    std::memcpy(p, src.text, n + 1);
    text = p;
    sizeClass = src.sizeClass;
}

// ---- BString: construction and ownership ----

char BString::sprintfBuf[BString::kSprintfBufSize];
std::mutex BString::sprintfBufferMutex;

BString::BString() = default;

BString::BString(const char* s)
{
    Init(s);
}

BString::BString(char c)
{
    Init("x");
    if (m_alloc.text)
        m_alloc.text[0] = c;
}

BString::BString(const BString& other)
{
    m_alloc.Clone(other.m_alloc);
}

BString::~BString()
{
    m_alloc.CleanUp();
}

// Allocates by the size-class rule before releasing the old buffer, so s may point into it.
void BString::AssignText(const char* s, size_t n)
{
    char* p = m_alloc.Allocate(StringAllocator::BufferSizeFor(n + 1));
    if (!p) {
        m_alloc.CleanUp();
        return;
    }
    std::memcpy(p, s, n);
    p[n] = '\0';
    m_alloc.Release(m_alloc.text);
    m_alloc.text = p;
    m_alloc.sizeClass = StringAllocator::ClassForSize(n + 1);
}

// Extracted pieces get a buffer of exactly n + 1 bytes, outside the size classes.
void BString::AssignExact(const char* s, size_t n)
{
    char* p = m_alloc.Allocate(n + 1);
    m_alloc.CleanUp();
    if (!p)
        return;
    std::memcpy(p, s, n);
    p[n] = '\0';
    m_alloc.text = p;
}

void BString::Init(const char* s)
{
    if (s)
        AssignText(s, std::strlen(s));
    else if (m_alloc.text)
        m_alloc.CleanUp();
}

void BString::Inject(char* p)
{
    m_alloc.CleanUp();
    m_alloc.text = p;
}

char* BString::Extract()
{
    char* p = m_alloc.text;
    m_alloc.text = nullptr;
    m_alloc.sizeClass = StringAllocator::kUnrecordedClass;
    return p;
}

// ---- assignment and concatenation ----

BString& BString::operator=(const char* s)
{
    if (!s) {
        m_alloc.CleanUp();
        return *this;
    }
    const size_t n = std::strlen(s);
    if (m_alloc.sizeClass != StringAllocator::kUnrecordedClass && n + 1 <= kClassSizes[3]
        && StringAllocator::ClassForSize(n + 1) <= m_alloc.sizeClass) {
        std::memmove(m_alloc.text, s, n + 1);
        return *this;
    }
    AssignText(s, n);
    return *this;
}

BString& BString::operator=(const BString& other)
{
    m_alloc.Clone(other.m_alloc);
    return *this;
}

void BString::Append(const char* s, size_t m)
{
    const size_t n = std::strlen(m_alloc.text);
    const size_t t = n + m;
    const int32_t needed = StringAllocator::ClassForSize(t + 1);
    const int32_t present = m_alloc.sizeClass;
    if (present == StringAllocator::kUnrecordedClass || needed == StringAllocator::kUnrecordedClass
        || present < needed) {
        char* p = m_alloc.Allocate(StringAllocator::BufferSizeFor(t + 1));
        if (!p)
            return; // out of memory: keep the text we have rather than lose it
        std::memcpy(p, m_alloc.text, n);
        std::memcpy(p + n, s, m);
        p[t] = '\0';
        m_alloc.Release(m_alloc.text);
        m_alloc.text = p;
        m_alloc.sizeClass = needed;
        return;
    }
    std::memmove(m_alloc.text + n, s, m);
    m_alloc.text[t] = '\0';
}

BString& BString::operator+=(const char* s)
{
    if (!s)
        return *this;
    if (!m_alloc.text)
        Init(s);
    else
        Append(s, std::strlen(s));
    return *this;
}

BString& BString::operator+=(const BString& other)
{
    if (!other.m_alloc.text)
        return *this;
    if (!m_alloc.text)
        m_alloc.Clone(other.m_alloc);
    else
        Append(other.m_alloc.text, std::strlen(other.m_alloc.text));
    return *this;
}

BString operator+(const BString& a, const BString& b)
{
    BString result(a);
    result += b;
    return result;
}

// ---- queries and edits ----

int BString::Length() const
{
    return m_alloc.text ? static_cast<int>(std::strlen(m_alloc.text)) : 0;
}

int BString::GetChar(int pos) const
{
    if (!m_alloc.text || m_alloc.text[0] == '\0')
        return 0;
    const int length = Length();
    if (pos == -1)
        pos = length - 1;
    if (pos < 0 || pos >= length)
        return 0;
    return static_cast<signed char>(m_alloc.text[pos]);
}

int BString::Find(const char* pattern, int start) const
{
    if (!m_alloc.text || !pattern)
        return -1;
    // A non-zero start is a previous hit, so the search resumes one past it.
    const int begin = start == 0 ? 0 : std::max(start + 1, 0);
    if (begin > Length())
        return -1;
    const char* hit = std::strstr(m_alloc.text + begin, pattern);
    return hit ? static_cast<int>(hit - m_alloc.text) : -1;
}

BString BString::Left(int n) const
{
    BString result;
    if (!m_alloc.text || m_alloc.text[0] == '\0')
        return result;
    const int count = std::clamp(n, 0, Length());
    result.AssignExact(m_alloc.text, static_cast<size_t>(count));
    return result;
}

BString BString::Right(int n) const
{
    BString result;
    if (!m_alloc.text)
        return result;
    const int length = Length();
    const int count = std::clamp(n, 0, length);
    result.AssignExact(m_alloc.text + (length - count), static_cast<size_t>(count));
    return result;
}

bool BString::IsSubString(const BString& other, bool caseSensitive) const
{
    if (!m_alloc.text || !other.m_alloc.text)
        return false;
    if (caseSensitive)
        return std::strstr(m_alloc.text, other.m_alloc.text) != nullptr;
    auto upper = [](const char* s) {
        std::string copy(s);
        for (char& c : copy)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return copy;
    };
    return upper(m_alloc.text).find(upper(other.m_alloc.text)) != std::string::npos;
}

void BString::ConvertWS2Underscores()
{
    if (!m_alloc.text)
        return;
    for (char* p = m_alloc.text; *p; ++p) {
        if (isSpace(*p))
            *p = '_';
    }
}

void BString::RemoveDots()
{
    if (!m_alloc.text)
        return;
    const size_t n = std::strlen(m_alloc.text);
    const size_t kept = n - static_cast<size_t>(std::count(m_alloc.text, m_alloc.text + n, '.'));
    char* p = m_alloc.Allocate(kept + 1);
    if (!p)
        return;
    std::remove_copy(m_alloc.text, m_alloc.text + n, p, '.');
    p[kept] = '\0';
    m_alloc.Release(m_alloc.text);
    m_alloc.text = p;
    m_alloc.sizeClass = StringAllocator::kUnrecordedClass;
}

// ---- formatting ----

void BString::Sprintf(const char* format, ...)
{
    if (!format)
        return;
    const std::lock_guard<std::mutex> lock(sprintfBufferMutex);
    sprintfBuf[kSprintfBufSize - 1] = '\0';
    va_list args;
    va_start(args, format);
    std::vsnprintf(sprintfBuf, kSprintfBufSize - 1, format, args);
    va_end(args);
    *this = sprintfBuf;
}

void BString::FormatFloat(float x)
{
    if (x >= 1000.0f)
        Sprintf("%5.1fk", static_cast<double>(x) / 1000.0);
    else if (x >= 1.0f)
        Sprintf("%5.1f", static_cast<double>(x));
    else
        Sprintf("%5.2f", static_cast<double>(x));
}

void BString::FormatFileSize(double size, bool noGigabytes)
{
    // Formatted into a growing string: a huge size (up to 1e308 with noGigabytes) prints hundreds
    // of digits, more than any fixed local buffer holds.
    std::string text;
    if (size > 536870912.0 && !noGigabytes)
        text = fmt::sprintf("%.2f GB", size / 1073741824.0);
    else if (size > 524288.0)
        text = fmt::sprintf("%.2f MB", size / 1048576.0);
    else if (size > 1024.0)
        text = fmt::sprintf("%.2f kB", size / 1024.0);
    else
        text = fmt::sprintf("%d", truncateToInt(size));
    m_alloc.CleanUp();
    Init(text.c_str());
}

std::string BString::formatFileSize(unsigned long size, bool noGigabytes)
{
    if (size >= 536870913UL && !noGigabytes)
        return fmt::sprintf("%.2f GB", static_cast<double>(size) / 1073741824.0);
    if (size >= 524289UL)
        return fmt::sprintf("%.2f MB", static_cast<double>(size) / 1048576.0);
    if (size <= 1024UL)
        return fmt::sprintf("%d", static_cast<uint32_t>(size));
    return fmt::sprintf("%.2f kB", static_cast<double>(size) / 1024.0);
}

void BString::FormatTime(float seconds)
{
    // Products and remainders in single precision, so texts match those of stored sessions.
    if (seconds < 0.5f) {
        Sprintf("%.1fms", static_cast<double>(seconds * 1000.0f));
    } else if (seconds < 60.0f) {
        Sprintf("%.2fs", static_cast<double>(seconds));
    } else {
        const int minutes = truncateToInt(static_cast<double>(seconds / 60.0f));
        const float rest = seconds - static_cast<float>(minutes) * 60.0f;
        Sprintf("%dm%.1fs", minutes, static_cast<double>(rest));
    }
}

const char* BString::MakeNumInputSafe(const char* s)
{
    static char output[512];
    size_t written = 0;
    for (; s && *s && written < sizeof output - 1; ++s) {
        char c = *s;
        if (isSpace(c))
            continue;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == ',')
            c = '.';
        output[written++] = c;
    }
    output[written] = '\0';
    return output;
}

// ---- stream form ----

void BString::Store(OV::GP::Stream& stream) const
{
    if (!m_alloc.text) {
        stream.writeS32(-1);
        return;
    }
    const size_t n = std::strlen(m_alloc.text);
    stream.writeS32(static_cast<int32_t>(n));
    if (n > 0)
        stream.writeRaw(m_alloc.text, n);
}

bool BString::Retrieve(OV::GP::Stream& stream)
{
    m_alloc.CleanUp();
    OV::GP::IStorage* storage = stream.getStorage();
    if (!storage)
        return false;

    // The length is read from the storage directly so that a short read is seen even on
    // storages that do not flag it in their state.
    unsigned char lengthBytes[4] = {};
    if (storage->read(lengthBytes, sizeof lengthBytes) != sizeof lengthBytes || storage->hasError())
        return false;
    if (stream.getByteOrder() != OV::GP::Endian::eLittleEndian)
        std::reverse(std::begin(lengthBytes), std::end(lengthBytes));
    int32_t stored;
    std::memcpy(&stored, lengthBytes, sizeof stored);

    if (stored < 0)
        return true;
    if (stored == 0) {
        Init("");
        return m_alloc.text != nullptr;
    }

    const size_t n = static_cast<size_t>(stored);
    char* p = nullptr;
    if (n <= kRetrieveChunk) {
        p = m_alloc.Allocate(n + 1);
        if (!p)
            return false;
        if (storage->read(p, n) != n || storage->hasError()) {
            m_alloc.Release(p);
            return false;
        }
    } else {
        std::vector<char> bytes;
        while (bytes.size() < n) {
            const size_t piece = std::min(kRetrieveChunk, n - bytes.size());
            const size_t at = bytes.size();
            bytes.resize(at + piece);
            if (storage->read(bytes.data() + at, piece) != piece || storage->hasError())
                return false;
        }
        p = m_alloc.Allocate(n + 1);
        if (!p)
            return false;
        std::memcpy(p, bytes.data(), n);
    }
    p[n] = '\0';
    m_alloc.text = p;
    return true;
}
