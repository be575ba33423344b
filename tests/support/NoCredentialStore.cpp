// Windows has no session bus to leave out of the tests' environment: there the tests keep away
// from the Credential Manager this way instead, each test executable from its start, unless it
// asks for a store itself (tst_Keyring, with entries of its own).

#include "keyring/PasswordVault.h"

namespace {

const bool storeOff = [] {
    zarvo::keyring::PasswordVault::setEnabled(false);
    return true;
}();

}  // namespace
