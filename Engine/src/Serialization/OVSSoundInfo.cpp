#include "Engine/Serialization/OVSSoundInfo.h"

#include "Engine/StoredForms/BOVSoundItems.h"

#include "Core/BPatchHeaderV42.h"
#include "Database/BLibHandling.h"
#include "Database/BLibraryInfo.h"
#include "OVSound/Item.h"
#include "OVSound/ReadContext.h"
#include "OVSound/Repository.h"
#include "OVSound/SoundInfo.h"
#include "OVSound/SoundInfo2.h"
#include "OVSound/SoundInfoItem.h"
#include "SoundConverter/Converter.h"
#include "SoundConverter/SoundInfo.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileContainerWriter.h"
#include "gp/FileName.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"
#include "gp/StringUtil.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace OVS {

namespace {

using OV::GP::FileName;
using OV::SOUND::HItem;
using OV::SOUND::Repository;
using Bank = OV::SOUND::SoundInfo::eBankEntry;

// The application item: the only kind a sound-info read loads at once.
constexpr std::uint32_t kApplicationItemID = 117;
constexpr std::uint32_t kAllDescendants = std::numeric_limits<std::uint32_t>::max();
// Library names beginning with these words are filed under the product's own name.
constexpr const char* kProductNamePrefix = "Tessora ";
constexpr std::size_t kProductNamePrefixLength = 8;

std::string PatchContentName(const FileName& file)
{
    return "patch." + file.getNameExt(false);
}

// The patch content of a container file, the file itself otherwise.
FileName SourceOf(const FileName& file, bool container)
{
    return container ? FileName(file.getFull() + "<" + PatchContentName(file)) : file;
}

std::string BankNameOfLibrary(const BLibraryInfo& library)
{
    const std::string name = library.getName();
    if (name.size() <= kProductNamePrefixLength - 1)
        return name;
    try {
        if (OV::GP::StringUtil::countMatchingCharacters(name, kProductNamePrefix, 0, true) >= kProductNamePrefixLength)
            return kProductBankName;
    } catch (const std::out_of_range&) {
        // A name that is no well-formed UTF-8 cannot start with the product's name.
    }
    return name;
}

std::uint32_t LibraryIdOf(const BOVSoundHeader& item)
{
    BPatchHeaderV42 header;
    item.getPatchHeader(header);
    if (header.IsByteSwapped())
        header.SwapByteOrder();
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    header.LibraryIds(first, second);
    return first;
}

struct PatchItems {
    BOVSoundHeader* header = nullptr;
    OV::SOUND::SoundInfoItem* soundInfo = nullptr;
};

bool FindPatchItems(const Repository& repository, PatchItems& items)
{
    const HItem header = Repository::findItem<BOVSoundHeader>(repository.getRootHandle());
    const HItem soundInfo = Repository::findItem<OV::SOUND::SoundInfoItem>(repository.getRootHandle());
    if (!header.isValid() || !soundInfo.isValid())
        return false;
    items.header = static_cast<BOVSoundHeader*>(header.getItem());
    items.soundInfo = static_cast<OV::SOUND::SoundInfoItem*>(soundInfo.getItem());
    return true;
}

// Loads `source` whole and puts `info` into its sound-info item. False when it does not load,
// lacks an item, or the conversion fails (the repository is then not worth saving).
bool LoadAndReplace(const FileName& source, Repository& repository, const OV::SND::SoundInfo& info)
{
    if (!repository.load(source))
        return false;
    PatchItems items;
    if (!FindPatchItems(repository, items))
        return false;
    OV::SOUND::SoundInfo flat;
    if (!convertSndInfo(LibraryIdOf(*items.header), info, flat))
        return false;
    flat.convertTo(items.soundInfo->getSoundInfo());
    return true;
}

bool writeSoundInfoImpl(const FileName& source, const FileName& target, const OV::SND::SoundInfo& info)
{
    Repository repository;
    if (!LoadAndReplace(source, repository, info))
        return false;
    // The repository replaces the target whole.
    return static_cast<bool>(repository.save(target));
}

// Appends the rewritten patch content to the container as a newer revision of it. The container
// writer puts a new table at the end and cuts the container back when it fails; an append cut
// short by a crash leaves an incomplete last table, which readers pass over.
bool AppendPatchContent(const FileName& file, const OV::GP::MemoryStream& image, std::size_t size)
{
    OV::GP::FileContainerStorage storage;
    if (!storage.open(file, OV::GP::IStorage::eAccessReadWrite, false, std::numeric_limits<long long>::max()))
        return false;
    const std::string name = PatchContentName(file);
    if (!storage.openContent(name, OV::GP::FileContainer::kAnyRevision))
        return false;
    const OV::GP::FileContainerParser::tContentParseInfo* current = storage.getOpenContentInfo();
    if (current == nullptr || current->revision == std::numeric_limits<std::uint32_t>::max() - 1)
        return false;
    // The newest revision is the one readers open; ids are numbered on by the container.
    const OV::GP::FileContainerWriter::tContentSourceRef entry(name, image.getMemoryStorage().getData(), size,
                                                               current->revision + 1, 0, 0);
    OV::GP::FileContainerWriter writer(storage);
    const bool appended = !writer.appendContentList({entry}, false, true).empty();
    storage.close();
    return appended;
}

} // namespace

bool convertSndInfo(std::uint32_t libraryId, const OV::SND::SoundInfo& source, OV::SOUND::SoundInfo& target)
{
    const bool converted = static_cast<bool>(OV::SOUNDCONVERTER::Converter::convertSoundInfoV2ToV3(source, target));
    target.m_collBanks.clear();
    const std::string bank = source.getBank();
    if (libraryId == 0) {
        target.setBank(OV::SOUND::SoundInfo::eBankEntryFirst, kProductBankName);
        if (!bank.empty())
            target.setBank(OV::SOUND::SoundInfo::eBankEntrySecond, bank);
    } else if (const BLibraryInfo* library = BLibHandling::FindLibrary(libraryId, 0)) {
        const std::string name = BankNameOfLibrary(*library);
        target.setBank(OV::SOUND::SoundInfo::eBankEntryFirst, name);
        if (!bank.empty() && bank != name)
            target.setBank(OV::SOUND::SoundInfo::eBankEntrySecond, bank);
    } else if (!bank.empty()) {
        target.setBank(OV::SOUND::SoundInfo::eBankEntryFirst, bank);
    }
    target.m_nDeviceType = 1;
    return converted;
}

bool convertSndInfo(std::uint32_t libraryId, const OV::SOUND::SoundInfo& source, OV::SND::SoundInfo& target)
{
    const bool converted = static_cast<bool>(OV::SOUNDCONVERTER::Converter::convertSoundInfoV3ToV2(source, target));
    target.clearBanks();
    std::string bank;
    const bool found = libraryId != 0 ? source.getLastBank(bank)
                                      : source.getBank(OV::SOUND::SoundInfo::eBankEntrySecond, bank);
    if (found && !bank.empty())
        target.setBank(bank);
    return converted;
}

bool convertSndInfo(std::uint32_t libraryId, const OV::SND::SoundInfo& source, OV::SOUND::SoundInfo2& target)
{
    OV::SOUND::SoundInfo flat;
    if (!convertSndInfo(libraryId, source, flat))
        return false;
    flat.convertTo(target);
    return true;
}

bool readSoundInfo(const FileName& file, OV::SND::SoundInfo& info)
{
    const FileName source = SourceOf(file, OV::GP::FileContainer::isContainerFile(file));
    OV::SOUND::ReadContext context;
    context.setReadSelection(kApplicationItemID, OV::SOUND::Item::kDomainOVSD,
                             OV::SOUND::ReadContext::eDeferUnselected);
    Repository repository;
    if (!repository.load(source, context))
        return false;
    PatchItems items;
    if (!FindPatchItems(repository, items))
        return false;
    const OV::SOUND::ItemStreamInfoMap& deferred = context.getDeferredReadInfo();
    if (!repository.applyDeferredRead(HItem(items.soundInfo), source, deferred, kAllDescendants) ||
        !repository.applyDeferredRead(HItem(items.header), source, deferred, kAllDescendants))
        return false;
    OV::SOUND::SoundInfo flat;
    flat.convertFrom(items.soundInfo->getSoundInfo());
    return convertSndInfo(LibraryIdOf(*items.header), flat, info);
}

bool writeSoundInfo(const FileName& file, const OV::SND::SoundInfo& info)
{
    if (!OV::GP::FileContainer::isContainerFile(file))
        return writeSoundInfoImpl(file, file, info);

    // The rewritten patch content is built in memory and appended from there: nothing is
    // written beside the container.
    Repository repository;
    if (!LoadAndReplace(SourceOf(file, true), repository, info))
        return false;
    OV::GP::MemoryStream image;
    if (!image.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(65536), 1.5f) || !repository.save(image))
        return false;
    const std::int64_t size = image.getMemoryStorage().getPos64();
    if (size <= 0)
        return false;
    return AppendPatchContent(file, image, static_cast<std::size_t>(size));
}

} // namespace OVS
