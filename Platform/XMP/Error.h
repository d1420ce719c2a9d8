#pragma once

#include "KRXFoundation/Exception.h"

#include <cstdint>
#include <string>

namespace XMP
{
/// The toolkit's error codes that somebody tells apart or raises. It has further ones.
enum class ErrorCode : std::int32_t
{
    kUnknown = 0,
    kBadValue = 5,
    kExternalFailure = 11, ///< The system refused something, as it does for a file in use. It may pass.
    kBadPath = 102,
    kBadFileFormat = 108,
    kNoFileHandler = 109,
    kDiskSpace = 113,
    kWriteFailure = 115,
    kBadXML = 201,
};

/// All that the XMP wrapper throws. The toolkit gives a code, and no message.
class KRX_EXPORT Error : public KRX::Exception
{
public:
    explicit Error(ErrorCode inCode)
        : Exception("XMP error " + std::to_string(static_cast<std::int32_t>(inCode)) + "."), mCode(inCode)
    {
    }

    ErrorCode GetCode() const { return mCode; }

private:
    ErrorCode mCode;
};
} // namespace XMP
