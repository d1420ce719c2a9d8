/*
 * Checks the support code that plugins rely on: callback instance IDs, plugin memory, registered
 * suites, error texts, and the conversions between SDK codes and the program's own types. The ID
 * map, the suites and the texts are shared by the whole process, so what one test leaves there can
 * reach the next. Many cases pass stale, null or unknown values, which have to give an empty or
 * default answer and not a crash.
 */
#include "Heapward/Heapward.h"
#include "HoneywortSupport/HoneywortSupport.h"
#include "HoneywortSupport/SDKErrors.h"
#include "Socketry/CallbackInstanceID.h"
#include "Socketry/PluginSuites.h"
#include "Socketry/SDKConversions.h"
#include "Socketry/TimelineSuiteObject.h"
#include "Tarnwell/VideoSource.h"

#include <gtest/gtest.h>

namespace
{
using namespace QLN;

TEST(CallbackInstanceID, NamesItsObjectWithoutKeepingItAlive)
{
    auto object = KRX::MakeRef<TimelineSuiteObject>(nullptr, CallingContext::kImporterSetup, 0);
    const std::int32_t removed = CreateUniqueCallbackInstanceID(object.Get());
    RemoveIDFromInstanceIDMap(removed);
    const std::int32_t id = CreateUniqueCallbackInstanceID(object.Get());

    EXPECT_EQ(GetRefFromCallbackInstanceID(id).Query<TimelineSuiteObject>(), object);
    EXPECT_FALSE(GetRefFromCallbackInstanceID(removed));
    EXPECT_FALSE(GetRefFromCallbackInstanceID(kNoCallbackInstanceID));

    // The map doesn't count as an owner, so this drops the last reference and the ID finds
    // nothing, though its entry stays until it is removed.
    object = nullptr;
    EXPECT_FALSE(GetRefFromCallbackInstanceID(id));
    RemoveIDFromInstanceIDMap(id);
}

TEST(PluginMemory, PointerThatIsNoLiveBlockDoesNoHarm)
{
    const PluginMemoryFunctions& memory = *GetPluginSuitePtr()->mMemoryFunctions;
    auto* const block = static_cast<char*>(memory.NewPtr(3));
    EXPECT_EQ(std::string(block, TsGetPtrSize(block)), std::string(3, '\0'));

    char onStack = 0;
    // Null, an address that never came from NewPtr and one inside a live block: a block is known
    // only by its exact start.
    for (char* const stranger : {static_cast<char*>(nullptr), &onStack, block + 1})
    {
        EXPECT_EQ(memory.GetPtrSize(stranger), 0U);
        memory.DisposePtr(stranger);
    }

    // The temporary owner frees the block at the end of this statement; the calls below pass its
    // old address again.
    TsOwnedPtr<char>{block};
    EXPECT_EQ(memory.GetPtrSize(block), 0U);
    memory.DisposePtr(block);
}

TEST(HoneywortSupport, SuiteIsFoundByNameAndVersionEvenAfterShutdown)
{
    static const int sTable = 0;
    HoneywortSupport::Initialize();
    EXPECT_EQ(HoneywortSupport::RegisterSuite("Test Suite", 2, &sTable), kKRNoError);
    // A name and version that are taken stay with the first table, as the lookup below shows.
    EXPECT_EQ(HoneywortSupport::RegisterSuite("Test Suite", 2, nullptr), kKRFailed);
    HoneywortSupport::Shutdown();

    const auto acquire = GetPluginSuitePtr()->AcquireSuite;
    EXPECT_EQ(acquire("Test Suite", 2), &sTable);
    EXPECT_EQ(acquire("Test Suite", 1), nullptr);
    EXPECT_EQ(acquire("Test", 2), nullptr);
    EXPECT_EQ(acquire(nullptr, 2), nullptr);
}

TEST(HoneywortSupport, TextsLastUntilTakenOrTheLastShutdown)
{
    // Two calls need two Shutdowns, so the texts outlive the first one.
    HoneywortSupport::Initialize();
    HoneywortSupport::Initialize();
    SDKErrors::SetSDKErrorString(u"Busy");
    SDKErrors::SetSDKWarningString(u"Odd");
    HoneywortSupport::Shutdown();
    EXPECT_EQ(SDKErrors::TakeSDKErrorString(), u"Busy");
    EXPECT_EQ(SDKErrors::TakeSDKErrorString(), u"");
    HoneywortSupport::Shutdown();
    EXPECT_EQ(SDKErrors::TakeSDKWarningString(), u"");
}

TEST(SDKConversions, TimeRecordsGiveExactRates)
{
    // The rate is scale over sample size, and the time value plays no part: {7, 600, 24} gives 25.
    // A rounded rate such as 2997 / 100 becomes the exact constant, 2998 / 100 stays as it is, and
    // a zero size or negative terms give the zero rate.
    const std::pair<TDB_TimeRecord, KRX::FrameRate> cases[] = {
        {{0, 2997, 100}, KRX::kFrameRate_VideoNTSC}, {{0, 29'970, 1000}, KRX::kFrameRate_VideoNTSC},
        {{0, 23'976, 1000}, KRX::kFrameRate_23976},  {{0, 5994, 100}, KRX::kFrameRate_VideoNTSC_HD},
        {{7, 600, 24}, KRX::kFrameRate_VideoPAL},    {{0, 2998, 100}, {2998, 100}},
        {{0, 25, 0}, KRX::kFrameRate_Zero},          {{0, -25, -1}, KRX::kFrameRate_Zero},
    };
    for (const auto& [record, rate] : cases)
    {
        EXPECT_EQ(ConvertTDBToFrameRate(record), rate) << record.mScale;
        EXPECT_EQ(ConvertTDBToFrameRate(ConvertFrameRateToTDB(rate)), rate) << record.mScale;
    }
    EXPECT_EQ(ConvertFrameRateToTDB(KRX::kFrameRate_Zero).mSampleSize, 0);
}

TEST(SDKConversions, CodesComeBackAndUnknownOnesGiveValidValues)
{
    for (std::int32_t kind = kSDKAlphaStraight; kind <= kSDKAlphaStraightVariant; ++kind)
        EXPECT_EQ(TWLToSDKAlphaType(SDKToTWLAlphaType(kind), kind == kSDKAlphaStraightVariant), kind);
    for (std::int32_t type = kSDKFieldProgressive; type <= kSDKFieldUnknown; ++type)
        EXPECT_EQ(TWLToSDKFieldType(SDKToTWLFieldType(type)), type);

    constexpr std::int32_t kUnknown = 99;
    EXPECT_EQ(SDKToTWLAlphaType(kUnknown), KWK::AlphaType::kNone);
    EXPECT_EQ(SDKToTWLFieldType(kUnknown), KWK::FieldOrder::kUnknown);
    EXPECT_EQ(SDKToTWLAudioSampleType(kUnknown), SNW::SampleType::kOther);
    EXPECT_EQ(SDKToTWLPulldownCadence(kUnknown), TWL::PulldownCadence::kNone);
}
} // namespace
