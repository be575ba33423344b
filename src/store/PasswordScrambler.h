#pragma once

#include <string>
#include <string_view>

namespace zarvo::store {

// Exact inverses of each other; output as long as the input, any byte value possible.
std::string ScramblePassword(std::string_view plain);
std::string UnscramblePassword(std::string_view scrambled);

// Overwrites a decoded password in place before it goes, and empties it.
void wipe(std::string& secret);

}  // namespace zarvo::store
