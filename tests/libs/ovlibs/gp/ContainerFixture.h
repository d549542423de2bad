#pragma once
// Builds container files byte by byte for the reader tests: meta headers, tables of contents
// with entry and end records, id maps and data areas, all little-endian. Kept independent of
// the library's own layout code so the tests check the reader against the bytes themselves.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessora::test {

struct FixtureItem {
    std::string name; // ASCII
    std::string data;
    std::uint32_t id = 0;
    std::uint32_t revision = 0;
    std::uint64_t userValue1 = 0;
    std::uint64_t userValue2 = 0;
};

class ContainerBuilder {
public:
    static constexpr const char* kMetaTag = "/\\ OV FC MTD  /\\";
    static constexpr const char* kTocTag = "/\\ OV FC TOC  /\\";

    explicit ContainerBuilder(std::uint32_t format = 1) : m_format(format) {}

    std::size_t recordSize() const { return m_format == 0 ? 160 : 640; }

    ContainerBuilder& partInfo(std::uint32_t userValue, std::uint32_t partCount)
    {
        std::string h(256, '\0');
        h.replace(0, 16, kMetaTag);
        put32(h, 132, 2);
        put32(h, 136, userValue);
        put32(h, 144, partCount);
        m_bytes += h;
        return *this;
    }

    // The version is ASCII; up to 31 characters fit.
    ContainerBuilder& reservedData(const std::string& data, const std::string& version = {})
    {
        std::string h(256, '\0');
        h.replace(0, 16, kMetaTag);
        for (std::size_t i = 0; i < version.size() && i < 31; ++i)
            h[66 + 2 * i] = version[i];
        put32(h, 132, 1);
        put32(h, 144, static_cast<std::uint32_t>(data.size()));
        put32(h, 148, static_cast<std::uint32_t>(data.size()));
        m_bytes += h + data;
        return *this;
    }

    // Appends one table; returns the position of its header. Entry offsets follow the items'
    // lengths unless overridden in offsets (same count as items, plus one for the end record).
    std::size_t table(const std::vector<FixtureItem>& items, bool idMap = false,
                      const std::vector<std::uint64_t>& offsets = {})
    {
        const std::size_t d = recordSize();
        const std::size_t at = m_bytes.size();
        std::uint64_t dataSize = 0;
        for (const auto& item : items)
            dataSize += item.data.size();

        std::string header(d, '\0');
        put32(header, 0, m_format);
        put64(header, 8, 0xF0F0F0F0F0F0F0F0ull);
        put32(header, 16, static_cast<std::uint32_t>(items.size()));
        put32(header, 20, idMap ? 1 : 0);
        put64(header, 24, dataSize);
        header.replace(32, 16, kTocTag);
        m_bytes += header;

        if (idMap) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
            for (std::uint32_t i = 0; i < items.size(); ++i)
                pairs.emplace_back(items[i].id, i);
            std::sort(pairs.begin(), pairs.end());
            for (const auto& [id, index] : pairs) {
                std::string pair(8, '\0');
                put32(pair, 0, index);
                put32(pair, 4, id);
                m_bytes += pair;
            }
        }

        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            std::string entry(d, '\0');
            put64(entry, 0, offsets.empty() ? offset : offsets[i]);
            put32(entry, 8, item.id);
            put32(entry, 12, item.revision);
            put64(entry, 16, item.userValue1);
            put64(entry, 24, item.userValue2);
            for (std::size_t c = 0; c < item.name.size(); ++c)
                entry[32 + 2 * c] = item.name[c];
            m_bytes += entry;
            offset += item.data.size();
        }
        std::string end(d, '\0');
        put64(end, 0, offsets.empty() ? dataSize : offsets.back());
        put64(end, 8, 0xF1F1F1F1F1F1F1F1ull);
        end.replace(32, 16, kTocTag);
        m_bytes += end;
        for (const auto& item : items)
            m_bytes += item.data;
        return at;
    }

    ContainerBuilder& raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }

    std::string& bytes() { return m_bytes; }
    const std::string& str() const { return m_bytes; }

    static void put32(std::string& s, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    }
    static void put64(std::string& s, std::size_t at, std::uint64_t v)
    {
        put32(s, at, static_cast<std::uint32_t>(v));
        put32(s, at + 4, static_cast<std::uint32_t>(v >> 32));
    }

private:
    std::uint32_t m_format;
    std::string m_bytes;
};

} // namespace tessora::test
