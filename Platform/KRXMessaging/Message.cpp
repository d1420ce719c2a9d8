/*
 * Hashes a type name's bytes with 64-bit XXH3, so no table of IDs has to be shared.
 */
#include "KRXMessaging/Message.h"

#include <xxhash.h>

namespace KRX
{
MessageID HashMessageTypeNameToMessageID(std::string_view inTypeName)
{
    return XXH3_64bits(inTypeName.data(), inTypeName.size());
}
} // namespace KRX
