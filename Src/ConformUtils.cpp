/*
 * Finds out whether clips, sequences, selections or whole projects still have audio whose source
 * isn't complete, and on request processes those sources on the spot. Each NeedsConform overload
 * hands its object to ConformCheck, whose call operators open bins and sequences until they reach
 * single clips, where the one real test is made. The answer is true as soon as one clip is found
 * incomplete, and the search ends there. WaitForPendingMedia walks nested sequences in a similar
 * way, but blocks until their media are no longer pending.
 */
#include "QLN/Inc/ConformUtils.h"

#include "QLN/Inc/PauseControl.h"
#include "Src/Source/AudioSourceFileImpl.h"
#include "zefkit/Contract.h"

#include <algorithm>
#include <thread>

namespace QLN
{
namespace
{
constexpr std::chrono::milliseconds kPendingPollInterval{50};

/// Keeps all background work paused for a scope.
class WorkersPaused
{
public:
    // The pause lasts until the destructor runs, which also happens when the work in the scope
    // throws.
    WorkersPaused() { PauseWorkerThreads(true); }

    ~WorkersPaused()
    {
        // A destructor is noexcept by default, so an exception that left it would end the program.
        try
        {
            PauseWorkerThreads(false);
        }
        catch (...)
        {
            // Only a pause callback can throw here, and by then the queues are running again.
        }
    }

    // A copy would resume the workers a second time for a single pause.
    WorkersPaused(const WorkersPaused&) = delete;
    WorkersPaused& operator=(const WorkersPaused&) = delete;
};

/// The clip items of all the group's tracks, in order.
TWL::TrackItems GetClipItems(const TWL::ITrackGroup& inGroup)
{
    TWL::TrackItems items;
    // The order is track by track, so items of different tracks aren't merged by time.
    for (const auto& track : inGroup.GetTracks())
        std::ranges::copy(track->GetTrackItems(TWL::TrackItemType::kClip), std::back_inserter(items));
    return items;
}

// The item must be a clip item, since the query's result is used unchecked. Callers filter by type
// first.
KRX::InterfaceRef<TWL::IClip> GetClip(const KRX::InterfaceRef<TWL::ITrackItem>& inClipItem)
{
    return inClipItem.Query<TWL::IClipTrackItem>()->GetTrackClip()->GetClip();
}

/// Null unless the content is a medium.
KRX::InterfaceRef<TWL::IMedia> GetMedia(const KRX::InterfaceRef<TWL::IClipContent>& inContent)
{
    const bool isMedia = inContent && inContent->GetContentType() == TWL::ContentType::kMedia;
    return isMedia ? inContent.Query<TWL::IMediaContent>()->GetMedia() : nullptr;
}

/// The rule for each kind of object, with what the caller asked for.
struct ConformCheck
{
    // The station and the abort object are held by reference, so a check must not outlive the call
    // whose arguments it was given. Copies, such as those any_of makes, refer to the same
    // arguments.
    const bool mConformNow;
    const KRX::ImmutableString& mStation;
    const KRX::InterfaceRef<KWK::IAbort>& mAbort;

    // The other overloads come down to this one. A clip without a medium, without an audio stream
    // or with another kind of source has nothing to conform and gives false.
    bool operator()(const TWL::IClip& inClip) const
    {
        const auto media = GetMedia(inClip.GetContent());
        const auto stream = media ? media->GetStream(TWL::kMediaType_Audio) : nullptr;
        const auto source = stream ? stream->GetSource().Query<AudioSourceFileImpl>() : nullptr;
        if (!source || source->IsComplete(false))
            return false;

        if (mConformNow)
        {
            // The braces keep the pause to the processing alone: the workers run again before the
            // state is read below.
            const WorkersPaused paused;
            source->ProcessNow(mAbort, mStation);
        }
        // Asked afresh after processing, so true then means that the source is still incomplete.
        return !source->IsComplete(false);
    }

    bool operator()(const TWL::IMasterClip& inMasterClip) const
    {
        // Only the first audio clip, index 0, stands for the master clip.
        const auto clip = inMasterClip.GetClip(TWL::kMediaType_Audio, 0);
        return clip && (*this)(*clip);
    }

    bool operator()(const TWL::ISequence& inSequence) const
    {
        // any_of stops at the first true. With mConformNow, a clip that gets completed gives false
        // and the walk goes on, but one that stays incomplete ends it, and the clips after it
        // aren't processed.
        return std::ranges::any_of(GetClipItems(*inSequence.GetTrackGroup(TWL::kMediaType_Audio)), *this);
    }

    bool operator()(const KRX::InterfaceRef<TWL::ITrackItem>& inItem) const
    {
        if (inItem->GetType() != TWL::TrackItemType::kClip)
            return false;

        const auto clip = GetClip(inItem);
        const auto content = clip->GetContent();
        // A nested sequence is judged by its own clips, to any depth.
        if (content->GetContentType() == TWL::ContentType::kSequence)
            return (*this)(*content.Query<TWL::ISequenceContent>()->GetSequence());
        return (*this)(*clip);
    }

    bool NeedsConformInItems(const KRX::InterfaceRef<TWL::IProjectItemContainer>& inItems) const
    {
        zefkit::Require(inItems != nullptr, "inItems != NULL");
        return std::ranges::any_of(inItems->GetItems(), *this);
    }

    bool operator()(const KRX::InterfaceRef<TWL::IProjectItem>& inItem) const
    {
        // Bins are opened recursively. Items that are neither bins nor clips give false.
        if (inItem->GetType() == TWL::ProjectItemType::kBin)
            return NeedsConformInItems(inItem.Query<TWL::IProjectItemContainer>());
        if (inItem->GetType() != TWL::ProjectItemType::kClip)
            return false;

        const auto masterClip = inItem.Query<TWL::IMasterClipItem>()->GetMasterClip();
        // A master clip that stands for a sequence is judged by that sequence's track items
        // instead of its own audio clip.
        const auto sequence = TWL::MasterClipUtils::GetSequence(masterClip);
        return sequence ? (*this)(*sequence) : (*this)(*masterClip);
    }
};

void WaitForContent(const KRX::InterfaceRef<TWL::IClipContent>& inContent)
{
    if (inContent->GetContentType() == TWL::ContentType::kSequence)
        return ConformUtils::WaitForPendingMedia(inContent.Query<TWL::ISequenceContent>()->GetSequence());

    const auto media = GetMedia(inContent);
    const auto info = media ? media->GetMediaInfo() : nullptr;
    // Blocks the calling thread. A medium that is ready 10 ms after a look is noticed about 40 ms
    // later, and one that isn't pending costs no sleep.
    while (info && info->IsPending())
        std::this_thread::sleep_for(kPendingPollInterval);
}
} // namespace

bool ConformUtils::NeedsConform(const KRX::InterfaceRef<TWL::IClip>& inClip, bool inConformNow,
                                const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort)
{
    return ConformCheck{inConformNow, inStation, inAbort}(*inClip);
}

bool ConformUtils::NeedsConform(const KRX::InterfaceRef<TWL::IMasterClip>& inClip, bool inConformNow,
                                const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort)
{
    return ConformCheck{inConformNow, inStation, inAbort}(*inClip);
}

bool ConformUtils::NeedsConform(const KRX::InterfaceRef<TWL::IChildClip>& inClip, bool inConformNow,
                                const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort)
{
    const auto clip = inClip->GetClip();
    // A child clip with no clip behind it needs no conforming.
    return clip && NeedsConform(clip, inConformNow, inStation, inAbort);
}

bool ConformUtils::NeedsConform(const KRX::InterfaceRef<TWL::ISequence>& inSequence, bool inConformNow,
                                const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort)
{
    return ConformCheck{inConformNow, inStation, inAbort}(*inSequence);
}

bool ConformUtils::NeedsConform(const KRX::InterfaceRef<TWL::ITrackItemSelection>& inSelection, bool inConformNow,
                                const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort)
{
    zefkit::Require(inSelection != nullptr, "inSelection != NULL");
    return std::ranges::any_of(inSelection.Query<TWL::ITrackItemList>()->GetTrackItems(),
                               ConformCheck{inConformNow, inStation, inAbort});
}

bool ConformUtils::NeedsConform(const KRX::InterfaceRef<TWL::IProjectItemSelection>& inSelection, bool inConformNow,
                                const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort)
{
    zefkit::Require(inSelection != nullptr, "inSelection != NULL");
    const auto isUnconformedClip = [&](const KRX::InterfaceRef<TWL::IProjectItem>& inItem)
    {
        // A selected bin gives false and isn't opened, unlike in the project overload.
        return inItem->GetType() == TWL::ProjectItemType::kClip &&
               NeedsConform(inItem.Query<TWL::IMasterClipItem>()->GetMasterClip(), inConformNow, inStation, inAbort);
    };
    return std::ranges::any_of(inSelection.Query<TWL::IProjectItemContainer>()->GetItems(), isUnconformedClip);
}

bool ConformUtils::NeedsConform(const KRX::InterfaceRef<TWL::IProject>& inProject, bool inConformNow,
                                const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort)
{
    zefkit::Require(inProject != nullptr, "inProject != NULL");
    const ConformCheck check{inConformNow, inStation, inAbort};
    return check.NeedsConformInItems(inProject->GetRootItem().Query<TWL::IProjectItemContainer>());
}

void ConformUtils::WaitForPendingMedia(const KRX::InterfaceRef<TWL::ISequence>& inSequence)
{
    // Items are waited for one after another, and a media type for which the sequence has no track
    // group is passed over.
    for (const KRX::Guid& mediaType : {TWL::kMediaType_Audio, TWL::kMediaType_Video})
        if (const auto group = inSequence->GetTrackGroup(mediaType))
            for (const auto& item : GetClipItems(*group))
                WaitForContent(GetClip(item)->GetContent());
}
} // namespace QLN
