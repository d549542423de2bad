#pragma once
// OV::XML::Atom: one text value (UTF-8) read from or written to a document, with integer
// conversion. A plain value; one thread at a time.

#include <string>

namespace OV::XML {

class Atom {
public:
    Atom() = default;
    explicit Atom(std::string text) : m_text(std::move(text)) {}

    const std::string& getString() const noexcept { return m_text; }
    void setString(const std::string& text) { m_text = text; }
    // The decimal integer the text begins with (leading white space skipped, the rest ignored);
    // 0 for empty, non-7-bit or non-numeric text. Out-of-range values saturate.
    int getInt() const;
    void setInt(int value);

private:
    std::string m_text;
};

} // namespace OV::XML
