/*
 * Turns typed option values into entries of the preferences registry and back. Integers and
 * strings go to Registry directly, while bools travel as integers and paths as strings, so a
 * change to readInt or readString also reaches the kinds built on them. Reads look in the user
 * scope before the system scope, but writes go to the user scope, so a written value takes
 * precedence over a system one.
 */
#include "BOptionsStore.h"

#include "Core/BFileName.h"
#include "Core/BRegistry.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "gp/Registry.h"

namespace BOptionsStore {

using OV::GP::Registry;

std::string keyName(const char* name)
{
    return std::string(BRegistry::regValNamePrefix) + name;
}

std::string numberedKey(const char* format, int index)
{
    BString name;
    name.Sprintf(format, index);
    return keyName(name.c_str() ? name.c_str() : "");
}

bool readInt(const std::string& key, int defaultValue, int& out)
{
    return Registry::get(key.c_str(), defaultValue, out, Registry::eGetUserThenSystem);
}

// For callers that need not know whether the key exists; a missing key simply yields the default.
int readInt(const std::string& key, int defaultValue)
{
    int value = defaultValue;
    readInt(key, defaultValue, value);
    return value;
}

bool readBool(const std::string& key, bool defaultValue)
{
    return readInt(key, defaultValue ? 1 : 0) != 0;
}

bool readString(const std::string& key, const char* defaultValue, std::string& out)
{
    return Registry::get(key.c_str(), defaultValue, out, Registry::eGetUserThenSystem);
}

// The path is parsed even when the key is missing, from the default "@", so out is overwritten
// either way and only the result tells the cases apart.
bool readPath(const std::string& key, BFileName& out)
{
    std::string text;
    const bool found = readString(key, "@", text);
    const BUnicodeToASCII codePage(text.c_str());
    out.FromNewStylePath(BString(codePage.c_str()), false);
    return found;
}

void writeInt(const std::string& key, int value)
{
    Registry::set(key.c_str(), value, Registry::eSetUser);
}

void writeBool(const std::string& key, bool value)
{
    writeInt(key, value ? 1 : 0);
}

void writeString(const std::string& key, const std::string& value)
{
    Registry::set(key.c_str(), value, Registry::eSetUser);
}

void writePath(const std::string& key, const BFileName& path)
{
    const BString text = path.ToNewStylePath();
    // A path without text is stored as "@", the same text readPath falls back to.
    writeString(key, text.c_str() ? text.c_str() : "@");
}

} // namespace BOptionsStore
