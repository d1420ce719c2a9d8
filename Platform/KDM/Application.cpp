/*
 * Holds one ApplicationInfo for the process, which is replaced as a whole and read one field at a
 * time. Until the host sets it, the getters answer the defaults of the struct.
 */
#include "KDM/Application.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"

namespace KDM
{
namespace
{
KRX::SharedObject<ApplicationInfo>& Info()
{
    static KRX::Immortal<KRX::SharedObject<ApplicationInfo>> sInfo;
    return *sInfo;
}
} // namespace

void SetApplicationInfo(ApplicationInfo inInfo)
{
    *Info().Write() = std::move(inInfo);
}

std::string GetApplicationName()
{
    return Info().Read()->mName;
}

std::string GetApplicationVersion()
{
    return Info().Read()->mVersion;
}

ApplicationType GetApplicationType()
{
    return Info().Read()->mType;
}

bool Feature::MultipleSequences()
{
    return Info().Read()->mMultipleSequences;
}
} // namespace KDM
