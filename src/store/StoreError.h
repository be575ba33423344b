#pragma once

#include <stdexcept>
#include <string>

namespace zarvo::store {

// A failure of the settings or contact-list file; what() is the text the user sees.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zarvo::store
