#include "store/PasswordScrambler.h"

#include <cstdint>

namespace zarvo::store {

namespace {
// Fixed for good: a settings file written with other values does not unscramble.
constexpr std::uint16_t StartKey = 0x5A4C;  // "ZL"
constexpr std::uint16_t Multiplier = 52845;
constexpr std::uint16_t Addend = 22719;

std::uint16_t advance(std::uint16_t key, unsigned char plain)
{
    // The sum wraps at 16 bits. The product needs unsigned 32 bits: 65535 * 52845 would overflow
    // an int.
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(key + plain)) * Multiplier + Addend)
                                      & 0xFFFF);
}
}  // namespace

std::string ScramblePassword(std::string_view plain)
{
    std::string out(plain.size(), '\0');
    std::uint16_t key = StartKey;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const auto p = static_cast<unsigned char>(plain[i]);
        // The first key byte is 0x5A, so "a" (0x61) becomes 0x3B.
        out[i] = static_cast<char>(p ^ (key >> 8));
        key = advance(key, p);
    }
    return out;
}

std::string UnscramblePassword(std::string_view scrambled)
{
    std::string out(scrambled.size(), '\0');
    std::uint16_t key = StartKey;
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        // The plain byte must be recovered first, as advance needs it: 0x3B ^ 0x5A gives 0x61
        // again.
        const auto p = static_cast<unsigned char>(static_cast<unsigned char>(scrambled[i]) ^ (key >> 8));
        out[i] = static_cast<char>(p);
        key = advance(key, p);
    }
    return out;
}

void wipe(std::string& secret)
{
    // Through a volatile pointer, so that the compiler keeps the stores to a buffer about to go.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

}  // namespace zarvo::store
