#pragma once
// OV::GP::GetTextDomain: one text domain's translations with a cache in front of its loader.
// Each translation is asked once and then served by key; cached strings are never removed, so
// the references handed out stay valid for the domain's lifetime. With zero-terminated text
// keys the cache is ordered by pointer value (each literal of the program is its own key); with
// string keys, by content. Any thread: the cache is locked (progress texts are translated on
// worker threads while the main thread translates too).
// The three domains "lib", "application" and "resources" are function-local statics, made (and
// their catalogues loaded) on first use and destroyed at process exit.

#include <map>
#include <mutex>
#include <string>

#include "gp/CharSequence.h"
#include "gp/GetTextLoader.h"

namespace OV::GP {

template <typename KeyT>
class GetTextDomain {
public:
    explicit GetTextDomain(const char* domainName) : m_loader(domainName) {}
    GetTextDomain(const GetTextDomain&) = delete;
    GetTextDomain& operator=(const GetTextDomain&) = delete;

    const std::string& get(const KeyT& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            const CharSequence<char> text = m_loader.getLoadedText(CharSequence<char>(key));
            it = m_cache.emplace(key, text.str()).first;
        }
        return it->second;
    }

    const GetTextLoader& getLoader() const { return m_loader; }

private:
    std::mutex m_mutex;
    std::map<KeyT, std::string> m_cache;
    GetTextLoader m_loader;
};

GetTextDomain<const char*>& GetLibraryTextDomain();
GetTextDomain<const char*>& GetApplicationTextDomain();
GetTextDomain<std::string>& GetResourceTextDomain();

} // namespace OV::GP
