#pragma once

#include <string>

namespace kestrava {

// Returns the page at / for trying the agent by hand, in the language this thread speaks: it asks
// for the token, which it keeps only while the tab is open, offers the ports the agent prints on
// with their state, and prints and previews what it is given as a web till would, showing the
// outcome as the window's notice.
std::string TryPage();

}  // namespace kestrava
