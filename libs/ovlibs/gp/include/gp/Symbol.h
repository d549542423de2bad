#pragma once
// ov::symbol: an interned text. Every distinct text has one entry in a process-wide table (4096
// fixed buckets, entries never removed, freed at process exit), holding the text and its
// CityHash64; a symbol is a pointer to its entry, so copies, comparisons and hashing cost no
// text work. Interning takes the table's mutex and may happen on any thread; a symbol is then
// an immutable value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ov {

class symbol {
public:
    struct entry {
        std::string text;
        std::uint64_t hash;
        entry* next;
    };

    // Throws what the allocation throws; the table is then unchanged.
    explicit symbol(std::string_view text);
    explicit symbol(const std::string& text) : symbol(std::string_view(text)) {}
    explicit symbol(const char* text) : symbol(std::string_view(text ? text : "")) {}

    std::uint64_t hash() const noexcept { return m_entry->hash; }
    const std::string& str() const noexcept { return m_entry->text; }
    const char* c_str() const noexcept { return m_entry->text.c_str(); }

    friend bool operator==(const symbol& a, const symbol& b) noexcept { return a.m_entry == b.m_entry; }
    friend bool operator!=(const symbol& a, const symbol& b) noexcept { return a.m_entry != b.m_entry; }

private:
    const entry* m_entry;
};

} // namespace ov

template <>
struct std::hash<ov::symbol> {
    std::size_t operator()(const ov::symbol& s) const noexcept { return static_cast<std::size_t>(s.hash()); }
};
