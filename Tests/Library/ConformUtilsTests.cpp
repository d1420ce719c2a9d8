/*
 * Asks ConformUtils whether audio still has to be conformed, for clips, sequences, selections and
 * projects that are built in memory around media from a scripted plug-in. The fixture registers a
 * pause callback and keeps what it is told in mPauses, so a test can also see that the workers are
 * paused for a conform and resumed after it. The last test covers the wait for pending media, with
 * the waiter on a thread of its own.
 */
#include "QLN/Inc/ConformUtils.h"

#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/PauseControl.h"
#include "SDK/ImporterSDK.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/ScriptedPlugin.h"
#include "Tests/Support/Sequences.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

#include <future>

namespace QLN
{
namespace
{
using namespace Testing;
using namespace TWL::InMemory;
using testing::ElementsAre;

class ConformChecks : public testing::Test
{
protected:
    // The callback captures this fixture and writes to mPauses, so it has to be unregistered
    // before the members go.
    ~ConformChecks() override { UnregisterPauseCallback(mCallbackID); }

    KRX::InterfaceRef<TWL::IMedia> Import(const ScriptedPlugin& inPlugin)
    {
        KRX::InterfaceRef<TWL::IMedia> media;
        TWL::MediaFactory::CreateFileMedia(mLibrary.Import(inPlugin.MakeFile()).mMediaInfo, {}, {}, media);
        return media;
    }

    static KRX::InterfaceRef<TWL::ISequence> Holding(const KRX::InterfaceRef<TWL::IClip>& inClip)
    {
        const KRX::Time second(1.0);
        // The clip without media comes first, so a search has to go on past it to find the clip
        // that was given.
        return Testing::MakeSequence({{MakeAudioClip(nullptr), {}, second, {}}, {inClip, {}, second, {}}});
    }

    template <class Object>
    static bool Needs(const KRX::InterfaceRef<Object>& inObject, bool inNow = false,
                      const KRX::InterfaceRef<KWK::IAbort>& inAbort = nullptr)
    {
        return ConformUtils::NeedsConform(inObject, inNow, {}, inAbort);
    }

    StartedLibrary mLibrary;
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
    std::vector<bool> mPauses;
    // This stands after mPauses because registering needs the vector to exist: the callback may
    // add to it from then on.
    const KRX::Guid mCallbackID = RegisterPauseCallback([this](bool inPause) { mPauses.push_back(inPause); });
};

TEST_F(ConformChecks, AnUnconformedClipIsFoundWhereverItLies)
{
    const auto media = Import(mPlugin);
    const auto clip = MakeClip(media);
    const auto sequence = Holding(MakeClip(Holding(clip)));
    const auto clipItem = MakeClipItem(TWL::MasterClipFactory::CreateMasterClip(media));
    const auto sequenceItem = MakeClipItem(MakeMasterClip(sequence));
    const auto trackItems =
        sequence->GetTrackGroup(TWL::kMediaType_Audio)->GetTracks().back()->GetTrackItems(TWL::TrackItemType::kClip);
    // The same seven questions are asked before and after the conform. All of them lead to one
    // medium, so conforming it once must change every answer.
    const auto askAll = [&]
    {
        return std::vector{Needs(clip),
                           Needs(MakeChildClip(clip)),
                           Needs(sequence),
                           Needs(SelectTrackItems(trackItems)),
                           Needs(SelectProjectItems({clipItem})),
                           Needs(MakeProject({MakeBin({MakeBin({clipItem})})})),
                           Needs(MakeProject({sequenceItem}))};
    };
    EXPECT_THAT(askAll(), testing::Each(true));
    // A selected bin or sequence item is not searched, although both hold the unconformed clip.
    // The bins and the sequence item inside a project are, as the list above shows.
    EXPECT_FALSE(Needs(SelectProjectItems({MakeBin({clipItem}), sequenceItem})));

    // With inNow set the audio is conformed during the call, and false means that nothing is left
    // to do.
    EXPECT_FALSE(Needs(sequence, true));
    EXPECT_THAT(askAll(), testing::Each(false));
    EXPECT_FALSE(Needs(clip, true));
    // The first false precedes the conform. One pair of true and false follows although inNow was
    // set twice, because the second call found nothing to do and did not pause the workers.
    EXPECT_THAT(mPauses, ElementsAre(false, true, false));
}

TEST_F(ConformChecks, AudioThatIsPlayedFromItsFileNeedsNone)
{
    mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpAvoidAudioConform = 1; });
    EXPECT_FALSE(Needs(MakeClip(Import(mPlugin))));

    const ContractRecorder contracts;
    EXPECT_THROW(Needs(KRX::InterfaceRef<TWL::IProject>()), KRX::NullInterfaceException);
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("inProject != NULL"));
}

TEST_F(ConformChecks, TheWorkersAreResumedAfterAnAbortAndAfterAnException)
{
    const auto clip = MakeClip(Import(mPlugin));
    // The abort is raised at the first question, so the clip is still unconformed and the answer
    // stays true.
    EXPECT_TRUE(Needs(clip, true, MakeAbort([] { return true; })));
    EXPECT_THROW(Needs(clip, true, MakeAbort([]() -> bool { throw std::runtime_error("abort"); })), std::runtime_error);
    // After the first false there is one pair for each call: even the exception that leaves
    // NeedsConform must not leave the workers paused.
    EXPECT_THAT(mPauses, ElementsAre(false, true, false, true, false));
}

TEST_F(ConformChecks, WaitingEndsOnlyWhenNestedMediaAreNoLongerPending)
{
    const auto media = Import(mPlugin);
    const auto importer = media->GetMediaInfo().Query<Importer>();
    const auto sequence = Testing::MakeSequence({});
    // The pending medium lies in a nested sequence on a video track, so the wait has to look
    // through both levels.
    sequence->AddTrack(TWL::kMediaType_Video, {{MakeClip(Holding(MakeClip(media))), {}, KRX::Time(1.0), {}}});

    importer->SetIsPending(true);
    auto waiter = std::async(std::launch::async, [&] { ConformUtils::WaitForPendingMedia(sequence); });
    // A timeout is the wanted result: it shows that the other thread is still waiting after 100
    // ms. Once the flag is cleared, get returns; a waiter that missed the change would hang the
    // test here.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    importer->SetIsPending(false);
    waiter.get();
}
} // namespace
} // namespace QLN
