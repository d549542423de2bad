#include "Engine/Parameters/BAutomationObject.h"

#include "Engine/Parameters/BAOParTagToString.h"
#include "Engine/Support/BHeapArray.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/Stream.h"

#include <charconv>
#include <cstring>

namespace {

// The ranges the older body tells apart when it derives the effect bus.
constexpr bool isInsertEffectTag(std::int32_t tag) noexcept { return tag >= 19 && tag <= 322; }
constexpr bool isSendEffectTag(std::int32_t tag) noexcept { return tag >= 325 && tag <= 409; }

void checkAddressMode(std::int32_t mode)
{
    if (mode < 0 || mode >= BAutomationObject::kNumAddressModes)
        throw SER::BWrongValue();
}

} // namespace

std::string BAutomationObject::ParTagToStr(BParTag tag)
{
    if (const char* key = KeyTable().getStr(tag))
        return key;
    if (tag == parTagNone)
        return {};
    return std::to_string(static_cast<std::int32_t>(tag));
}

BParTag BAutomationObject::StrToParTag(const char* key)
{
    if (key == nullptr || *key == '\0')
        return parTagNone;
    const BParTag byKey = KeyTable().getParTag(key);
    if (byKey != parTagNone)
        return byKey;
    // Only plain decimal digits: a key name that merely starts with a digit stays unknown.
    const char* end = key + std::strlen(key);
    std::int32_t value = 0;
    const auto [last, error] = std::from_chars(key, end, value);
    if (error != std::errc() || last != end || *key == '-' || *key == '+')
        return parTagNone;
    return static_cast<BParTag>(value);
}

void BAutomationObject::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const
{
    checkAddressMode(adressMode);
    stream.writeS32(adressMode);
    stream.writeBoolean(softTakeOver);
    stream.writeU16(adress);
    stream.writeS32(objIdx);
    stream.writeS32(chainIdx);
    stream.writeF32(rangeFrom);
    stream.writeF32(rangeTo);
    stream.writeString(ParTagToStr(parTag));
}

void BAutomationObject::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    if (version == kStructVersion) {
        const std::int32_t mode = stream.readS32();
        checkAddressMode(mode);
        adressMode = mode;
        softTakeOver = stream.readBoolean();
        adress = stream.readU16();
        objIdx = stream.readS32();
        chainIdx = stream.readS32();
        rangeFrom = stream.readF32();
        rangeTo = stream.readF32();
        parTag = StrToParTag(stream.readString().c_str());
        return;
    }
    if (version == kStructVersionSendFlag) {
        const std::int32_t mode = stream.readS32();
        checkAddressMode(mode);
        adressMode = mode;
        softTakeOver = stream.readBoolean();
        const bool sendFXInInsertChain = stream.readBoolean();
        adress = stream.readU16();
        objIdx = stream.readS32();
        rangeFrom = stream.readF32();
        rangeTo = stream.readF32();
        parTag = StrToParTag(stream.readString().c_str());
        chainIdx = ImpliedChainIdx(groupIdx, parTag, sendFXInInsertChain);
        return;
    }
    throw SER::BUnknownVersion();
}

std::int32_t BAutomationObject::ImpliedChainIdx(std::int32_t groupIndex, BParTag tag, bool sendFXInInsertChain) noexcept
{
    if (groupIndex >= 0)
        return 0;
    if (isInsertEffectTag(tag))
        return 1;
    if (isSendEffectTag(tag))
        return sendFXInInsertChain ? 1 : 0;
    return -1;
}

void BAutomationObject::postRead(std::uint16_t, SER::ReadContext& context)
{
    programIdx = context.currentProgramIndex;
    groupIdx = context.currentGroupIndex;
    engine = context.engine;
    switchMode = ValueKindOf(parTag);
}

namespace {

// Smallest stored binding: framing (3) and the older body with an empty key name (24).
constexpr std::uint64_t kMinListBodyBytes = 27;

} // namespace

void BAutomationObject::ReadList(OV::GP::Stream& stream, BHeapArray<BAutomationObject>& list,
                                 SER::ReadContext& context, ListSizing sizing)
{
    const std::uint32_t announced = stream.readU32();
    SER::CheckCount(stream, announced, kMinListBodyBytes);
    list.Clear();
    const std::uint32_t stored = announced != 0 ? SER::ARRAY::ReadCount(stream, kMinListBodyBytes) : 0;
    const std::uint32_t entries = sizing == ListSizing::kAnnounced ? announced : std::min(announced, stored);
    if (!list.Resize(static_cast<int>(entries)))
        throw SER::BSerError(SER::eSerOtherException, "out of memory");
    for (std::uint32_t i = 0; i < stored; ++i) {
        if (i < entries) {
            SER::Read(stream, list[static_cast<int>(i)], context);
        } else {
            BAutomationObject surplus;
            SER::Read(stream, surplus, context);
        }
    }
}
