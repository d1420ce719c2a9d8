/*
 * Renders a sequence's audio to a file ahead of playback and then plays the file. Prepare readies
 * the sequence's own renderable, obtains the rendered file and processes it if it isn't complete;
 * CreateAudioGenerator reads from that file, so Prepare must have succeeded first. Queries such as
 * the channel type and frame rate go straight to the sequence's renderable. A multiset of paths,
 * shared by the whole process, counts the generators that use each file, and the destructor
 * deletes the files if it was the last user.
 */
#include "KRXFoundation/Immortal.h"
#include "Src/Source/AudioSourceFactory.h"
#include "Tarnwell/FileService.h"
#include "zefkit/Contract.h"

#include <mutex>
#include <set>

namespace QLN
{
namespace
{
/// Generators of the same audio find the same files, which must stay until the last of them goes.
struct FilesInUse
{
    static FilesInUse& Get()
    {
        static KRX::Immortal<FilesInUse> sFiles;
        return *sFiles;
    }

    std::mutex mLock;                  ///< Held while files are found or deleted, too.
    std::multiset<KRX::String> mPaths; ///< Once for each generator. Guarded by mLock.
};

/// Stands in for a sequence's audio, and plays a rendered file of it rather than mixing it live.
class RenderedAudioSourceGenerator final : public KRX::Implements<TWL::IAudioRenderable, KWK::IAbort>
{
public:
    explicit RenderedAudioSourceGenerator(const KRX::InterfaceRef<TWL::ISequence>& inSequence)
        : mSequence(inSequence),
          mSequenceRenderable(inSequence->GetTrackGroup(TWL::kMediaType_Audio).Query<TWL::IAudioRenderable>())
    {
    }

    ~RenderedAudioSourceGenerator() override
    {
        // An exception that left a destructor would end the program.
        try
        {
            // The lock is held until the files are deleted. Otherwise another generator could find
            // them after the count fell to zero, and lose them a moment later.
            const std::lock_guard lock(mFilesInUse.mLock);
            // Extracting by key takes out one entry, not all equal ones. With A counted twice, the
            // first generator to go leaves one A and deletes nothing; the second leaves none and
            // deletes. A generator without a file has no entry to take out, so its null
            // mRenderedFile isn't touched.
            if (StopUsingFiles())
                mRenderedFile.Query<TWL::IFileOwner>()->DeleteFiles(mPathInUse);
        }
        catch (const std::exception&)
        {
            // The files stay behind, in a folder that the user may clear.
        }
    }

    SNW::ChannelType GetChannelType() const override { return mSequenceRenderable->GetChannelType(); }
    KRX::FrameRate GetFrameRate() const override { return mSequenceRenderable->GetFrameRate(); }
    KRX::Time RenderableQueryA() const override { return mSequenceRenderable->RenderableQueryA(); }
    KRX::String GetRenderableText() const override { return {}; }

    bool RenderableQueryB(KRX::Time inStart, KRX::Time inEnd) const override
    {
        return mSequenceRenderable->RenderableQueryB(inStart, inEnd);
    }

    // One more than the sequence's own count, as this renderable wraps the sequence's: 3 there is
    // 4 here.
    std::int32_t GetRenderableCount() const override { return mSequenceRenderable->GetRenderableCount() + 1; }

    KRX::Result Prepare(std::uint32_t inChannelCount, std::uint32_t inBufferFrames,
                        const KRX::InterfaceRef<KWK::IAbort>& inAbort) override
    {
        const KRX::Result prepared = mSequenceRenderable->Prepare(inChannelCount, inBufferFrames, inAbort);
        // The abort is checked before the result, so an aborted call gives kKRCancelled whatever
        // the sequence returned, and no rendering begins.
        if (inAbort && inAbort->IsAborted())
            return kKRCancelled;
        return KRX::ResultFailed(prepared) ? prepared : Render(inAbort);
    }

    std::int32_t RenderableQueryC() const override { return mSequenceRenderable->RenderableQueryC(); }
    std::int32_t RenderableQueryD() const override { return mSequenceRenderable->RenderableQueryD(); }

    KRX::Result CreateAudioGenerator(const KRX::InterfaceRef<SNW::IRenderContext>& inContext,
                                     KRX::InterfaceRef<SNW::IAudioGenerator>& outGenerator) override
    {
        const SNW::GeneratorScope scope(*inContext);
        // mRenderedFile is null until Prepare has obtained a file.
        const auto source = mRenderedFile.Query<SNW::IAudioSource>();
        return SNW::SonwrightFactory::CreateAudioStreamRenderer(*inContext, source->GetFrameRate(), source,
                                                                outGenerator);
    }

    void Serialize(KWK::BinaryData& ioBytes) const override { mSequenceRenderable->Serialize(ioBytes); }

    bool IsAborted() const override { return false; }

private:
    void* FindInterface(const KRX::Guid& inIID) noexcept override
    {
        // A request for the alternate ID gets the same interface as one for IAudioRenderable.
        // Other IDs pass through unchanged.
        return Extends::FindInterface(inIID == TWL::kAudioRenderableAlternateIID ? IAudioRenderable::kIID : inIID);
    }

    KRX::Result Render(const KRX::InterfaceRef<KWK::IAbort>& inAbort)
    {
        ReplaceRenderedFile();
        if (!mRenderedFile)
            return kKRCacheFileCreateFailed;
        // A file already completed for the same audio is used as it is, without mixing again.
        // Otherwise the result of the processing becomes that of Prepare.
        return mRenderedFile->IsComplete(false) ? kKRNoError : mRenderedFile->ProcessNow(inAbort, {});
    }

    void ReplaceRenderedFile()
    {
        // Finding the file and counting its path must be one step under the lock, or the
        // destructor of another generator could delete the file in between.
        const std::lock_guard lock(mFilesInUse.mLock);
        auto file = AcquireAudioSourceFactorySingleton()->CreateAudioSourceFile(
            mSequenceRenderable, mSequence->GetEndTime(), KRX::kTime_Zero, GetFrameRate(), u"Export to Tape");
        // This must come before mPathInUse is overwritten, because it gives up whatever path that
        // names. If the new path is the same, its count may go from 1 to 0 and back to 1, which no
        // other generator sees under the lock.
        StopUsingFiles();
        mPathInUse = file ? *mFilesInUse.mPaths.insert(file->GetCacheFilePath()) : KRX::String();
        mRenderedFile = std::move(file);
    }

    /// Answers whether this was their last user. [mFilesInUse.mLock held]
    bool StopUsingFiles() { return mFilesInUse.mPaths.extract(mPathInUse) && !mFilesInUse.mPaths.contains(mPathInUse); }

    FilesInUse& mFilesInUse = FilesInUse::Get();
    const KRX::InterfaceRef<TWL::ISequence> mSequence;
    const KRX::InterfaceRef<TWL::IAudioRenderable> mSequenceRenderable; ///< Null if the sequence has none.
    KRX::InterfaceRef<SNW::IAudioSourceFile> mRenderedFile;             ///< Null until it is prepared.
    KRX::String mPathInUse;                                             ///< Empty without a file.
};
} // namespace

KRX::InterfaceRef<TWL::IAudioRenderable>
CreateAudioSequenceSourceGenerator(const KRX::InterfaceRef<TWL::ISequence>& inSequence)
{
    zefkit::Require(inSequence != nullptr, "inSequence != NULL");
    return KRX::MakeRef<RenderedAudioSourceGenerator>(inSequence);
}
} // namespace QLN
