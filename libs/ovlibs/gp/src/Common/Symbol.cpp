#include "gp/Symbol.h"

#include <array>
#include <memory>
#include <mutex>

#include "gp/Hash.h"

namespace ov {

namespace {

// Fixed size: the table never grows, so chains lengthen instead; the symbol population of the
// program (resource names and the like) is small.
constexpr std::size_t kBuckets = 4096;

class symbol_table {
public:
    symbol_table() { m_buckets.fill(nullptr); }
    symbol_table(const symbol_table&) = delete;
    symbol_table& operator=(const symbol_table&) = delete;

    ~symbol_table()
    {
        for (symbol::entry* head : m_buckets) {
            while (head) {
                symbol::entry* next = head->next;
                delete head;
                head = next;
            }
        }
    }

    const symbol::entry* intern(std::string_view text)
    {
        const std::uint64_t hash = ::CityHash64(text.data(), text.size());
        std::lock_guard<std::mutex> lock(m_mutex);
        symbol::entry*& head = m_buckets[hash % kBuckets];
        for (const symbol::entry* e = head; e; e = e->next) {
            if (e->hash == hash && e->text == text)
                return e;
        }
        // Built completely before it is linked, so a failed allocation leaves the chain as it was.
        auto created = std::make_unique<symbol::entry>(symbol::entry{std::string(text), hash, head});
        head = created.release();
        return head;
    }

private:
    std::mutex m_mutex;
    std::array<symbol::entry*, kBuckets> m_buckets;
};

symbol_table& table()
{
    static symbol_table s_table;
    return s_table;
}

} // namespace

symbol::symbol(std::string_view text) : m_entry(table().intern(text)) {}

} // namespace ov
