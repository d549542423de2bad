#pragma once
// The name directories of the test keyword server: lower-case names of script control
// parameters to their parameter numbers, and of the instrument's special user-interface handles
// to their fixed handle numbers (above 16384). Built at load, constant afterwards, readable from
// any thread. Callers lower-case a name before they look it up.

#include <cstdint>
#include <map>
#include <string>

extern const std::map<std::string, std::int32_t> s_controlParDirectory;
extern const std::map<std::string, std::int32_t> s_internalHandleVarDirectory;
