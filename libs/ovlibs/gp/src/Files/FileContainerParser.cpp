#include "gp/FileContainerParser.h"

#include "gp/FileContainerStorage.h"

namespace OV::GP {

FileContainerParser::FileContainerParser(IStorage& storage, FileContainerParser* parent, CharSequence<char> name,
                                         CharSequence<char> segment, std::uint64_t tablePosition,
                                         std::uint64_t position, std::uint64_t length, std::uint64_t userValue1,
                                         std::uint64_t userValue2, std::uint32_t id, std::uint32_t revision)
    : m_segment(segment.str()), m_storage(&storage), m_parent(parent)
{
    m_contentInfo.name = name.str();
    m_contentInfo.id = id;
    m_contentInfo.revision = revision;
    m_contentInfo.userValue1 = userValue1;
    m_contentInfo.userValue2 = userValue2;
    m_contentInfo.tablePosition = static_cast<std::int64_t>(tablePosition);
    m_contentInfo.range.position = static_cast<std::int64_t>(position);
    m_contentInfo.range.length = static_cast<std::int64_t>(length);
}

FileContainerParser::~FileContainerParser() = default;

bool FileContainerParser::getAvailableContentTocs()
{
    auto* container = dynamic_cast<FileContainerStorage*>(m_storage);
    return container && container->getAvailableTocsFromRange(m_tables, m_contentInfo.range);
}

bool FileContainerParser::getContentInfoOfItem(CharSequence<char>, std::uint32_t, tContentParseInfo&)
{
    return false;
}

bool FileContainerParser::getContentInfoOfItem(std::uint32_t, std::uint32_t, tContentParseInfo&)
{
    return false;
}

bool FileContainerParser::getContentRangeOfItem(CharSequence<char>, std::uint32_t, FileContentRange&)
{
    return false;
}

bool FileContainerParser::getContentRangeOfItem(std::uint32_t, std::uint32_t, FileContentRange&)
{
    return false;
}

bool FileContainerParser::getContentParentSubpath(std::string& subpath) const
{
    return m_parent && m_parent->getContentFullSubpath(subpath);
}

bool FileContainerParser::getContentFullSubpath(std::string& subpath) const
{
    const std::size_t before = subpath.size();
    subpath += '<';
    subpath += m_contentInfo.name;
    // The root stands for the container itself and adds no segment.
    for (const FileContainerParser* p = m_parent; p && p->m_parent; p = p->m_parent)
        subpath.insert(before, "<" + p->m_contentInfo.name);
    return subpath.size() - before >= 2;
}

void FileContainerParser::setChild(std::unique_ptr<FileContainerParser> child)
{
    m_child = std::move(child);
}

const FileContainerParser& FileContainerParser::innermost() const
{
    const FileContainerParser* p = this;
    while (p->m_child)
        p = p->m_child.get();
    return *p;
}

} // namespace OV::GP
