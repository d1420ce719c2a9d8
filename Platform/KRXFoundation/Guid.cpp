/*
 * Random GUIDs from Boost are printed and parsed back into the fields, which AsString formats into
 * that same text form.
 */
#include "KRXFoundation/Guid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdio>

namespace KRX
{
Guid Guid::CreateUnique()
{
    return Guid(boost::uuids::to_string(boost::uuids::random_generator()()));
}

String Guid::AsString() const
{
    // The extra element takes snprintf's terminating zero, which the returned range leaves out.
    std::array<char, kTextLength + 1> text{};
    std::snprintf(text.data(), text.size(), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", mData1, mData2, mData3,
                  mData4[0], mData4[1], mData4[2], mData4[3], mData4[4], mData4[5], mData4[6], mData4[7]);
    return {text.data(), text.data() + kTextLength};
}
} // namespace KRX
