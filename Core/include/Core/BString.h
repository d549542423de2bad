#pragma once
// BString: the sampler's own owned, zero-terminated 8-bit text, with its buffer drawn from a
// real-time pool (BPoolMem) or the general heap in four fixed size classes, plus the shared
// printf-style and number formatting and its binary stream form.
//
// Ownership: a BString owns its text buffer; the pool it draws from is borrowed and must outlive
// it. Threads: a BString is not synchronised, one thread at a time. Sprintf and FormatFloat
// serialise on one process-wide mutex; MakeNumInputSafe returns a buffer of the calling thread.

#include <cstdint>
#include <mutex>
#include <string>

class BPoolMem;
namespace OV::GP {
class Stream;
}

// The buffer behind a BString. Size classes 0-3 mean the buffer is exactly 16, 32, 64 or 128
// bytes; 4 means any other size, or no text.
class StringAllocator {
public:
    static constexpr int32_t kUnrecordedClass = 4;

    BPoolMem* pool = nullptr;           // borrowed; null = the general heap
    char* text = nullptr;               // owned; null = no text
    int32_t sizeClass = kUnrecordedClass;

    // Size class for a needed buffer size (text length + 1), and the buffer size it allocates.
    static int32_t ClassForSize(size_t needed);
    static size_t BufferSizeFor(size_t needed);

    // Raw buffer from the pool (64-byte aligned, zero-filled) or the heap; null when exhausted.
    char* Allocate(size_t size) const;
    void Release(char* p) const;

    void CleanUp();
    void Clone(const StringAllocator& src);
};

class BString {
public:
    BString();
    BString(const char* s);
    explicit BString(char c);
    BString(const BString& other);
    ~BString();

    // Fills a string that holds no buffer. Null leaves it without text.
    void Init(const char* s);
    // Takes ownership of p, which must come from this string's pool (or, without one, from
    // StringAllocator's general heap).
    void Inject(char* p);
    // Hands the buffer to the caller, who releases it the same way it was allocated.
    char* Extract();

    BString& operator=(const char* s);
    BString& operator=(const BString& other);
    BString& operator+=(const char* s);
    BString& operator+=(const BString& other);

    // Owners that embed strings in pool-allocated objects set the pool before the first text.
    void SetPool(BPoolMem* pool) { m_alloc.pool = pool; }
    BPoolMem* GetPool() const { return m_alloc.pool; }

    // The text, or null when the string has none.
    const char* c_str() const { return m_alloc.text; }
    bool HasText() const { return m_alloc.text != nullptr; }
    // Bytes before the terminator; 0 without text.
    int Length() const;
    int32_t SizeClass() const { return m_alloc.sizeClass; }

    int GetChar(int pos) const;
    int Find(const char* pattern, int start) const;
    BString Left(int n) const;
    BString Right(int n) const;
    bool IsSubString(const BString& other, bool caseSensitive) const;
    void ConvertWS2Underscores();
    void RemoveDots();

    void Sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatFloat(float x);
    void FormatFileSize(double size, bool noGigabytes);
    static std::string formatFileSize(unsigned long size, bool noGigabytes);
    void FormatTime(float seconds);
    // Valid until the calling thread's next call.
    static const char* MakeNumInputSafe(const char* s);

    // Stored form: signed 32-bit length (-1 = no text), then the bytes without terminator.
    void Store(OV::GP::Stream& stream) const;
    // False, leaving no text, when the record is truncated or the storage fails.
    bool Retrieve(OV::GP::Stream& stream);

private:
    static constexpr size_t kSprintfBufSize = 131072;
    static char sprintfBuf[kSprintfBufSize];
    static std::mutex sprintfBufferMutex;

    void AssignText(const char* s, size_t n);
    void AssignExact(const char* s, size_t n);
    void Append(const char* s, size_t m);

    StringAllocator m_alloc;
};

BString operator+(const BString& a, const BString& b);
