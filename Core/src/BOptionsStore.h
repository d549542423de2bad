#pragma once
// How the options reach the preferences facade: key names built from BRegistry::regValNamePrefix,
// reads in the user-then-system mode and writes to the user scope, and the value kinds (integer,
// bool, text, path in its new-style text). Internal to the options; main thread only.

#include <string>

class BFileName;

namespace BOptionsStore {

// Prefix followed by name.
std::string keyName(const char* name);
// Prefix followed by format applied to index (BString::Sprintf).
std::string numberedKey(const char* format, int index);

// Whether the key was found in either scope; out = default when it was not.
bool readInt(const std::string& key, int defaultValue, int& out);
int readInt(const std::string& key, int defaultValue);
// Any non-zero integer is true.
bool readBool(const std::string& key, bool defaultValue);
bool readString(const std::string& key, const char* defaultValue, std::string& out);
// The stored new-style text (default "@"), converted to the code page and parsed non-raw.
bool readPath(const std::string& key, BFileName& out);

void writeInt(const std::string& key, int value);
void writeBool(const std::string& key, bool value);
void writeString(const std::string& key, const std::string& value);
void writePath(const std::string& key, const BFileName& path);

} // namespace BOptionsStore
