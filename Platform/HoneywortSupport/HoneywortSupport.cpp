/*
 * Keeps one process-wide state that the HoneywortSupport and SDKErrors functions all reach through
 * GetState(). Registration stores a table's address and lookup hands the same address back, so
 * nothing here owns or frees a table. A new error or warning text replaces the one before it, and
 * taking a text leaves an empty one behind.
 */
#include "HoneywortSupport/HoneywortSupport.h"

#include "HoneywortSupport/SDKErrors.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"
#include "Pixmere/RastelConversions.h"
#include "SDK/ImporterSuites.h"

#include <map>

namespace QLN
{
namespace
{
struct State
{
    std::int32_t mInitializeCount = 0;
    // The transparent std::less<> lets FindSuite search by string_view without building a string.
    std::map<std::string, std::map<std::int32_t, const void*>, std::less<>> mSuites; ///< By name, then by version.
    KRX::String mError;
    KRX::String mWarning;
};

KRX::SharedObject<State>& GetState()
{
    static KRX::Immortal<KRX::SharedObject<State>> sState;
    return *sState;
}
} // namespace

void HoneywortSupport::Initialize()
{
    // Runs on nested calls too, where it only stores the same address under the same key again.
    RegisterSuite(kRastelSuiteName, kSuiteVersion, &PXM::GetRastelSuite());
    ++GetState().Write()->mInitializeCount;
}

void HoneywortSupport::Shutdown()
{
    const auto state = GetState().Write();
    // A surplus call stops here, so the count never goes below zero. From 2, one call makes it 1
    // and returns; the next makes it 0 and clears the texts.
    if (state->mInitializeCount == 0 || --state->mInitializeCount > 0)
        return;
    state->mError.clear();
    state->mWarning.clear();
}

KRX::Result HoneywortSupport::RegisterSuite(std::string_view inName, std::int32_t inVersion, const void* inTable)
{
    if (inName.empty() || inTable == nullptr)
        return kKRFailed;
    GetState().Write()->mSuites[std::string(inName)][inVersion] = inTable;
    return kKRNoError;
}

const void* HoneywortSupport::FindSuite(std::string_view inName, std::int32_t inVersion)
{
    const auto state = GetState().Read();
    const auto versions = state->mSuites.find(inName);
    if (versions == state->mSuites.end())
        return nullptr;
    const auto found = versions->second.find(inVersion);
    return found != versions->second.end() ? found->second : nullptr;
}

void SDKErrors::SetSDKErrorString(KRX::String inText)
{
    GetState().Write()->mError = std::move(inText);
}

void SDKErrors::SetSDKWarningString(KRX::String inText)
{
    GetState().Write()->mWarning = std::move(inText);
}

KRX::String SDKErrors::TakeSDKErrorString()
{
    // Reading and emptying share one Write(), so a text set meanwhile isn't lost between two
    // steps.
    return std::exchange(GetState().Write()->mError, {});
}

KRX::String SDKErrors::TakeSDKWarningString()
{
    return std::exchange(GetState().Write()->mWarning, {});
}
} // namespace QLN
