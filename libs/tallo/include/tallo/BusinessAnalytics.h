#pragma once
// The usage-analytics front end: started once at start-up with the product's name and the host,
// stopped at shut-down. So far nothing is sent anywhere: init records the product and the host
// (BusinessAnalytics::hostInfo), deInit ends the session's clocks. deInit may block in a front
// end that sends, so the program runs it on a thread of its own. Super properties are attached
// to every usage event; they are kept in order of their names. All calls from any thread,
// serialised by one mutex.

#include "tallo/SessionInfo.h"

#include <map>
#include <string>

namespace ov::tallo {

// Adds (or replaces) a property attached to every usage event.
void addSuperProperty(const std::string& name, const std::string& value);
std::map<std::string, std::string> superProperties();

namespace BusinessAnalytics {

void init(const std::string& product, const HostInfo& host);
void deInit();
bool isInitialized();
// The product named by the last init ("" before).
std::string productName();

} // namespace BusinessAnalytics

} // namespace ov::tallo
