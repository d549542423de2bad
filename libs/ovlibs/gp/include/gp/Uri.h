#pragma once
// URL text and file names. OV::GP::URI serves dropped files and file links; OV::GP::URI2 URL
// text found in files. Each owns one URL (or none); plain values, one thread at a time.

#include <string>

#include "gp/CharSequence.h"
#include "gp/URLRef.h"

namespace OV::GP {

class FileName;

class URI {
public:
    URI() = default;
    explicit URI(URLRef const& url) : m_url(url) {}
    explicit URI(FileName const& name);

    void clear() { m_url = URLRef(); }
    URLRef const& url() const { return m_url; }
    // The URL's bytes as stored, escapes intact; empty without a URL.
    std::string get() const { return m_url.bytes(); }

    // A file URL of the name's HFS path; a directory URL exactly for a folder name.
    void createFileLocation(FileName const& name);
    bool createCanonicalLocation(CharSequence<char> const& text);
    // The URL as a precomposed HFS path; false (output cleared) when its escapes do not decode
    // to UTF-8, false (output unchanged) without a URL or a path.
    bool getFileNameString(std::string& path) const;
    // On success sets the name's full path; on failure leaves the name alone.
    bool getFileName(FileName& name) const;

private:
    URLRef m_url;
};

class URI2 {
public:
    URI2() = default;
    explicit URI2(FileName const& name);

    URLRef const& url() const { return m_url; }
    bool createFromFilename(FileName const& name);
    // False for an empty text; true otherwise, even when the text was no valid URL (the object
    // then holds none). The flag has no effect.
    bool createFromString(std::string const& text, bool flag = false);
    FileName getAsFileName() const;

private:
    URLRef m_url;
};

namespace util {

// Percent-decoding with "+" as blank; empty for a malformed "%" escape.
std::string decodeURI(std::string const& text);

} // namespace util

} // namespace OV::GP
