#pragma once
// The named objects an object box looks up while the user types: an interface the application
// implements, and a ready provider over a vector of strings that it does not own. Main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace OV::QGL {

class ObjectProvider {
public:
    virtual ~ObjectProvider() = default;
    virtual const std::string& getStringItemAt(unsigned index) const = 0;
    virtual std::uint64_t getStringItemCount() const = 0;
    // The items are already in the order the list should show.
    virtual bool areStringItemsSorted() const = 0;
    virtual std::int32_t getFirstIconIndexAt(unsigned) const { return -1; }
    virtual std::int32_t getSecondIconIndexAt(unsigned) const { return -1; }
    // The lower the better; -1 none.
    virtual std::int32_t getItemGroupPrioAt(unsigned) const { return -1; }
};

template <class ListT>
class ObjectProviderWithList;

// Serves a vector it neither owns nor frees. An index outside the vector, or no vector, answers
// the empty text rather than throwing into the box's event handling.
template <>
class ObjectProviderWithList<std::vector<std::string>> : public ObjectProvider {
public:
    ObjectProviderWithList() = default;
    ObjectProviderWithList(const std::vector<std::string>* list, bool sorted) : m_pList(list), m_bSorted(sorted) {}

    void setList(const std::vector<std::string>* list, bool sorted) noexcept
    {
        m_pList = list;
        m_bSorted = sorted;
    }
    const std::vector<std::string>* getList() const noexcept { return m_pList; }

    const std::string& getStringItemAt(unsigned index) const override
    {
        static const std::string s_empty;
        return m_pList != nullptr && index < m_pList->size() ? (*m_pList)[index] : s_empty;
    }
    std::uint64_t getStringItemCount() const override { return m_pList != nullptr ? m_pList->size() : 0; }
    bool areStringItemsSorted() const override { return m_bSorted; }

private:
    const std::vector<std::string>* m_pList = nullptr;
    bool m_bSorted = false;
};

} // namespace OV::QGL
