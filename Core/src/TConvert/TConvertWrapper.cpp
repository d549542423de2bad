#include "Core/TConvert/TConvertWrapper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/BFileName.h"
#include "Core/BString.h"

namespace {

// Text layout after the numeric fields: each of the six texts as ";", its decimal byte count,
// ":" and the bytes, so that any text (colons and "#" included) survives the round trip.
void appendText(std::string& out, const std::string& text)
{
    out += ';';
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

class Parser {
public:
    explicit Parser(const char* text) : m_p(text) {}

    bool letter(char c)
    {
        if (*m_p != c)
            return false;
        ++m_p;
        return true;
    }

    bool hex8(std::uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 8; ++i) {
            const char c = m_p[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        m_p += 8;
        return true;
    }

    bool decimal(std::int32_t& value)
    {
        char* end = nullptr;
        const long v = std::strtol(m_p, &end, 10);
        if (end == m_p)
            return false;
        value = static_cast<std::int32_t>(v);
        m_p = end;
        return true;
    }

    bool text(std::string& out)
    {
        if (!letter(';'))
            return false;
        char* end = nullptr;
        const unsigned long length = std::strtoul(m_p, &end, 10);
        if (end == m_p || *end != ':' || *m_p == '-')
            return false;
        const char* body = end + 1;
        // The text is zero-terminated: never look past its end.
        if (std::strlen(body) < length)
            return false;
        out.assign(body, length);
        m_p = body + length;
        return true;
    }

    bool atEnd() const { return *m_p == '\0'; }

private:
    const char* m_p;
};

} // namespace

TConvertWrapper* TConvertWrapper::factory(const char* text)
{
    if (!text || text[0] != '#')
        return nullptr;
    SamplerObject object;
    Parser in(text + 1);
    const bool ok = in.letter('p') && in.hex8(object.platform) && in.letter('v') && in.hex8(object.vendor) &&
                    in.letter('l') && in.hex8(object.location) && in.letter('s') && in.hex8(object.subType) &&
                    in.letter('t') && in.hex8(object.type) && in.letter('f') && in.hex8(object.flags) &&
                    in.letter('h') && in.decimal(object.showAsContainer) && in.letter('c') &&
                    in.decimal(object.fileSystemContainer) && in.letter('r') && in.decimal(object.reserved) &&
                    in.text(object.path) && in.text(object.displayName) && in.text(object.texts[0]) &&
                    in.text(object.texts[1]) && in.text(object.texts[2]) && in.text(object.texts[3]) && in.atEnd();
    return ok ? new TConvertWrapperImpl(object) : nullptr;
}

TConvertWrapper* TConvertWrapperImpl::GetCopy() const
{
    return new TConvertWrapperImpl(m_object);
}

template <typename Edit>
void TConvertWrapperImpl::EditPath(Edit edit)
{
    if (m_object.path.empty() || !m_object.IsFilesystemContainer())
        return;
    BFileName path;
    path.FromOSPathUnicode(m_object.path.c_str(), BFileName::kStylePosix);
    edit(path);
    // A path that became virtual itself has no plain text form.
    if (path.GetConverter())
        m_object.path.clear();
    else
        path.ToString(m_object.path, BFileName::kStylePosix, false);
}

void TConvertWrapperImpl::MakeAbsolute(const BFileName& base)
{
    EditPath([&](BFileName& path) { path.MakeAbsolute(base); });
}

void TConvertWrapperImpl::Flatten()
{
    EditPath([](BFileName& path) { path.Flatten(); });
}

void TConvertWrapperImpl::MakeRelative(const BFileName& base)
{
    EditPath([&](BFileName& path) { path.MakeRelative(base); });
}

bool TConvertWrapperImpl::ShowInContainerPane() const
{
    return m_object.showAsContainer != 0;
}

BString TConvertWrapperImpl::ToString() const
{
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "#p%08xv%08xl%08xs%08xt%08xf%08xh%dc%dr%d", m_object.platform,
                  m_object.vendor, m_object.location, m_object.subType, m_object.type, m_object.flags,
                  m_object.showAsContainer, m_object.fileSystemContainer, m_object.reserved);
    std::string text = numbers;
    appendText(text, m_object.path);
    appendText(text, m_object.displayName);
    for (const std::string& extra : m_object.texts)
        appendText(text, extra);
    return BString(text.c_str());
}

bool TConvertWrapperImpl::IsEqual(const TConvertWrapper& other) const
{
    return m_object == other.GetCSO();
}
