#pragma once
// OV::SOUND::AutomationParameters: an item of parameter descriptors, kind (120, 'OVSD'), that
// this system reads, keeps and writes back without filling it itself. Its own data after the
// base frame: data version 1, u32 descriptor count, the descriptor records
// {u32 1, first text, second text, f32, f32, f32} (texts as wide strings). One thread at a time.

#include "OVSound/Item.h"

#include <string>
#include <vector>

namespace OV::SOUND {

// Two texts and three values, stored without being interpreted.
struct ParameterDescriptor {
    // The smallest stored descriptor: version, two empty texts, three floats.
    static constexpr std::uint64_t kMinRecordBytes = 24;

    bool write(Stream& stream) const;
    // False, the descriptor unchanged, when the record version is not 1, a text does not fit
    // the storage, or the data runs short.
    bool read(Stream& stream);

    friend bool operator==(const ParameterDescriptor&, const ParameterDescriptor&) = default;

    std::string firstText;
    std::string secondText;
    float firstValue = 0.0f;
    float secondValue = 0.0f;
    float thirdValue = 0.0f;
};

class AutomationParameters : public Item {
public:
    static constexpr std::uint32_t kItemID = 120;

    AutomationParameters() = default;
    AutomationParameters(const AutomationParameters& other) = default;
    ~AutomationParameters() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "AutomationParameters"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new AutomationParameters(*this); }
    void exportProperties(Properties& properties) const override;
    void importProperties(const Properties& properties) override;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    // Replaces the list. A base data version other than 1 gives eFailed (not eWrongVersion), the
    // own data version other than 1 eWrongVersion; a failing descriptor, or a count the data
    // cannot hold, eFailed (descriptors read before a failing one stay).
    ResultType readItem(Stream& stream, ReadContext& context) override;

    std::vector<ParameterDescriptor>& getDescriptors() noexcept { return m_descriptors; }
    const std::vector<ParameterDescriptor>& getDescriptors() const noexcept { return m_descriptors; }

private:
    std::vector<ParameterDescriptor> m_descriptors;
};

} // namespace OV::SOUND
