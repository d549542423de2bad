// Script array files: the array's name on the first line, then one value or element per line.
// Writing is strict (line feeds only, an empty element as one space); reading tolerates spaces
// and carriage returns, because the files are edited by hand and moved between systems. The
// files are outside data: every length, token and number is checked before it is used.

#include "Engine/Script/BScriptParser.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BMessage.h"
#include "Core/BString.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Integer files are read whole; larger ones are refused before anything is read.
constexpr std::int64_t kMaxIntegerFileBytes = 16000000;
// One Read takes a 32-bit count.
constexpr std::int64_t kReadChunk = 1 << 30;

constexpr const char* kNotCompatible = "The array file is not compatible to the destination script array!";
constexpr const char* kWrongFormat = "The file has a wrong format!";
constexpr const char* kTooBig = "The array you load is bigger than the destination array!";
constexpr const char* kEmpty = "The file seems to be empty!";

void show(bool showMessages, const char* text)
{
    if (showMessages)
        BMessage().Show(BString(text), BMessage::eIconInformation, OV::GP::Message::eTypeOK,
                        OV::GP::Message::eButtonNone);
}

// The whole file (or container item) when its length is 1..maxLength bytes.
bool readWholeFile(const BFileName& file, std::int64_t maxLength, std::string& out)
{
    if (file.IsEmpty() || !BFile::PathExists(file))
        return false;
    BFile in;
    std::int64_t length = 0;
    if (in.Open(file, false, false, 0, &length) != BFile::kOk || !in.IsOpen())
        return false;
    bool read = length >= 1 && length <= maxLength;
    if (read) {
        try {
            out.resize(static_cast<std::size_t>(length));
        } catch (const std::exception&) {
            read = false;
        }
    }
    for (std::int64_t done = 0; read && done < length;) {
        const auto piece = static_cast<unsigned>(std::min(kReadChunk, length - done));
        read = in.Read(out.data() + done, piece) == static_cast<int>(piece);
        done += piece;
    }
    in.Close();
    return read;
}

// Walks the text's tokens, separated by spaces, line feeds and carriage returns.
class Tokens {
public:
    explicit Tokens(std::string_view text) : m_text(text) {}
    // False at the end.
    bool next(std::string_view& token)
    {
        while (m_at < m_text.size() && isSeparator(m_text[m_at]))
            ++m_at;
        if (m_at == m_text.size())
            return false;
        const std::size_t start = m_at;
        while (m_at < m_text.size() && !isSeparator(m_text[m_at]))
            ++m_at;
        token = m_text.substr(start, m_at - start);
        return true;
    }

private:
    static bool isSeparator(char c) { return c == ' ' || c == '\n' || c == '\r'; }
    std::string_view m_text;
    std::size_t m_at = 0;
};

// An optional sign and decimal digits, the whole token, within 32 bits.
bool parseValue(std::string_view token, int& value)
{
    bool negative = false;
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    if (token.empty())
        return false;
    // Past its leading zeros a 32-bit number has at most 10 digits, which an int64 holds.
    std::size_t at = 0;
    while (at < token.size() && token[at] == '0')
        ++at;
    if (token.size() - at > 10)
        return false;
    std::int64_t magnitude = 0;
    for (; at < token.size(); ++at) {
        const unsigned digit = static_cast<unsigned char>(token[at]) - unsigned{'0'};
        if (digit > 9)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max() || signedValue < std::numeric_limits<int>::min())
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

// The lines of a string file: split at every line feed and carriage return, empty pieces kept.
// The line end that closes the last line starts no further line, so a file's final line feed
// gives no extra element (else a short file would blank the element after its last one).
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(text) {}
    bool next(std::string_view& line)
    {
        if (m_at >= m_text.size())
            return false;
        std::size_t end = m_at;
        while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r')
            ++end;
        line = m_text.substr(m_at, end - m_at);
        m_at = end + 1;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

bool hasArrayFileExtension(const BFileName& file)
{
    return file.GetExtensionUnicode(true) == "OTA";
}

// A short write (a full disk) is a failure, not a written file.
bool writeWholeFile(const BFileName& file, const std::string& text)
{
    if (text.size() > std::numeric_limits<int>::max())
        return false;
    BFile out;
    if (out.Open(file, true, true, 0) != BFile::kOk || !out.IsOpen())
        return false;
    const int written = out.Write(text.data(), static_cast<unsigned>(text.size()));
    const bool closed = out.Close() == 0;
    return written == static_cast<int>(text.size()) && closed;
}

} // namespace

bool BScriptParser::loadArrayFromFile(const std::string& name, std::vector<int>& values, const BFileName& file,
                                      bool showMessages)
{
    std::string text;
    if (!readWholeFile(file, kMaxIntegerFileBytes, text))
        return false;
    Tokens tokens(text);
    std::string_view token;
    if (!tokens.next(token))
        token = {};
    if (token != name) {
        show(showMessages, kNotCompatible);
        return false;
    }
    std::size_t read = 0;
    while (tokens.next(token)) {
        if (read == values.size()) {
            show(showMessages, kTooBig);
            return read > 0;
        }
        if (!parseValue(token, values[read])) {
            show(showMessages, kWrongFormat);
            return false;
        }
        ++read;
    }
    if (read == 0) {
        show(showMessages, kEmpty);
        return false;
    }
    return true;
}

bool BScriptParser::loadStringArrayFromFile(const std::string& name, std::vector<RT_MEM::String>& values,
                                            const BFileName& file, bool showMessages)
{
    std::string text;
    if (!readWholeFile(file, std::numeric_limits<std::int64_t>::max(), text))
        return false;
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line))
        line = {};
    if (line != name) {
        show(showMessages, kNotCompatible);
        return false;
    }
    std::size_t read = 0;
    while (read < values.size() && lines.next(line))
        values[read++].assign(line);
    if (read == 0) {
        show(showMessages, kEmpty);
        return false;
    }
    return true;
}

bool BScriptParser::saveArrayToFile(const std::string& name, const std::vector<int>& values, const BFileName& file)
{
    // At most 11 characters and a line feed per value.
    std::string text(name.size() + 1 + values.size() * 12, '\0');
    char* at = std::copy(name.begin(), name.end(), text.data());
    *at++ = '\n';
    char* const end = text.data() + text.size();
    for (const int value : values) {
        at = std::to_chars(at, end, value).ptr;
        *at++ = '\n';
    }
    text.resize(static_cast<std::size_t>(at - text.data()));
    return hasArrayFileExtension(file) && writeWholeFile(file, text);
}

bool BScriptParser::saveStringArrayToFile(const std::string& name, const std::vector<RT_MEM::String>& values,
                                          const BFileName& file)
{
    std::string text;
    text += name;
    text += '\n';
    for (const RT_MEM::String& value : values) {
        const std::string_view element = value.view();
        if (element.empty())
            text += ' ';
        else
            text += element;
        text += '\n';
    }
    return hasArrayFileExtension(file) && writeWholeFile(file, text);
}
