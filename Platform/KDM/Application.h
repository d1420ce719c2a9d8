#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>
#include <string>

/// Who the host is. [any thread]
namespace KDM
{
enum class ApplicationType : std::int32_t
{
    kOther = 0,
    kLumivar = 1, ///< The compositor.
    kTonvale = 2,
    kTessaly = 5, ///< The video editor.
};

struct ApplicationInfo
{
    std::string mName = "Pelorin"; ///< UTF-8, like the version.
    std::string mVersion = "1.0";
    ApplicationType mType = ApplicationType::kOther;
    bool mMultipleSequences = true; ///< The host can take several clips from one file.
};

/// The host calls this before it starts the library.
KRX_EXPORT void SetApplicationInfo(ApplicationInfo inInfo);

KRX_EXPORT std::string GetApplicationName();
KRX_EXPORT std::string GetApplicationVersion();
KRX_EXPORT ApplicationType GetApplicationType();

namespace Feature
{
KRX_EXPORT bool MultipleSequences();
}
} // namespace KDM
