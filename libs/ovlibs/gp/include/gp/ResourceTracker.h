#pragma once
// Diagnostic label carried by pooled allocators, so leak and usage reports can say which pool is
// meant. Owned by its allocator; set before the allocator is shared between threads.

namespace OV::GP::DETAIL {

class TUResourceTracker {
public:
    constexpr TUResourceTracker() noexcept = default;
    constexpr explicit TUResourceTracker(const char* name) noexcept : m_name(name ? name : "?") {}
    virtual ~TUResourceTracker() = default;

    // The name must outlive the tracker (a literal in practice).
    void setName(const char* name) noexcept { m_name = name ? name : "?"; }
    const char* getName() const noexcept { return m_name; }

private:
    const char* m_name = "?";
};

} // namespace OV::GP::DETAIL
