/*
 * Checks the files that sources keep: a .cfa with the samples and a .pek with the peaks, or the
 * .pek alone for imported audio. Making a source claims free names or finds a finished pair of the
 * same audio; the steps of a pass then fill the pair, finish it and record it in a database. Later
 * sources find it through that record, a remembered search or its name, and a source of the same
 * audio waits while another still makes the pair. Default clips share the name Take 1 but not
 * their audio, so they compete for names.
 */
#include "Kestwick/FileManager.h"
#include "Sonwright/AudioBuffer.h"
#include "Src/Source/AudioPeakFile.h"
#include "Src/Source/AudioSourceFileImpl.h"
#include "Src/Source/CacheFileNames.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "System/Process.h"
#include "Tests/Source/SourceTest.h"
#include "Tests/Support/FullDisk.h"

#include <future>
#include <latch>
#include <set>

namespace Testing
{
namespace
{
using namespace QLN;
namespace fs = std::filesystem;

class CacheFiles : public SourceTest
{
protected:
    // Runs the whole pass on the calling thread, so the pair is finished when this returns. A
    // caller that drops the result is left with finished files and no source.
    SourceRef Finished(const Clip& inClip) const
    {
        SourceRef source = Conformed(inClip);
        EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
        return source;
    }

    // Gives the clip a media file in a folder of its own, apart from the cache folder. Its content
    // doesn't matter, since the samples come from the clip's stream.
    Clip MakeClipOnDisk() const
    {
        Clip clip;
        clip.mMediaPath = mLibrary / "Shoot/Take 1.wav";
        WriteFile(clip.mMediaPath, "media");
        return clip;
    }
};

KRX::InterfaceRef<TWL::IFileOwner> OwnerOf(const SourceRef& inSource)
{
    return inSource.Query<TWL::IFileOwner>();
}

// Plays the owner of a media file, and counts the releases that are passed on to it.
struct CountingOwner final : KRX::Implements<TWL::IFileOwner, KRX::IWeakReferenceCapable>
{
    void ReleaseFiles(const KRX::String&) override { ++mReleases; }
    KRX::Result ReacquireFiles(const KRX::String&) override { return kKRSuccess; }
    KRX::Result DeleteFiles(const KRX::String&) override { return kKRSuccess; }

    int mReleases = 0;
};

TEST_F(CacheFiles, AreNamedAfterTheClipAndItsRate)
{
    // The sources live on, since the unfinished pair of one that has gone is free for the next to take. Each is of
    // other audio, since a pair of the same audio would be waited for.
    Clip clip;
    std::vector<SourceRef> sources;
    const auto nameFor = [&](const KRX::String& inDisplayName)
    {
        clip.mName = inDisplayName;
        clip.mContentState = KRX::Guid::CreateUnique();
        return fs::path(sources.emplace_back(Conformed(clip))->GetCacheFilePath()).filename().u16string();
    };
    // The folder, the extension and the characters : and ? are dropped, and the rate is added.
    EXPECT_EQ(nameFor(u"/shoot/A: B?.wav"), u"A B 48000.cfa");
    // Leaves the same stem as the name before, which is still held, so a number follows.
    EXPECT_EQ(nameFor(u"A B.mov"), u"A B 48000_1.cfa");
    EXPECT_EQ(nameFor(u""), u" 48000.cfa");
    // The stem is cut to 200 bytes of UTF-8, not 200 characters. The character of the next case
    // takes 3 bytes, so 66 of them (198 bytes) fit and a 67th (201 bytes) would not.
    EXPECT_EQ(nameFor(KRX::String(250, u'x')), KRX::String(200, u'x') + u" 48000.cfa");
    EXPECT_EQ(nameFor(KRX::String(100, u'\u97F3')), KRX::String(66, u'\u97F3') + u" 48000.cfa");

    // Someone else's .pek blocks the name for the whole pair. The attempt may neither change it
    // nor leave a .cfa beside it.
    WriteFile(mLibrary / "Cache/Taken 48000.pek", "another's");
    EXPECT_EQ(nameFor(u"Taken.wav"), u"Taken 48000_1.cfa");
    EXPECT_EQ(ReadFile(mLibrary / "Cache/Taken 48000.pek"), "another's");
    EXPECT_FALSE(fs::exists(mLibrary / "Cache/Taken 48000.cfa"));
}

TEST_F(CacheFiles, SourcesOfOneNameMadeAtOnceNeverShareFiles)
{
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    const auto makeSource = [&](bool inConformed)
    {
        const Clip clip;
        // The clip is made before the latch, so that the threads meet right at the claim of a
        // name.
        start.arrive_and_wait();
        return inConformed ? Conformed(clip) : Imported(clip);
    };
    std::vector<std::future<SourceRef>> futures;
    // This needs real threads: a deferred task would stand at the latch and wait for others that
    // had not started.
    for (int thread = 0; thread < kThreads; ++thread)
        futures.push_back(std::async(std::launch::async, makeSource, thread % 2 == 0));

    std::vector<SourceRef> sources;
    std::set<KRX::String> distinct;
    for (auto& future : futures)
        distinct.insert(sources.emplace_back(future.get())->GetPeakFilePath());
    EXPECT_THAT(distinct, testing::SizeIs(kThreads));
    // Four conformed sources own two files and four imported ones own one: 4 * 2 + 4 = 12.
    EXPECT_THAT(ListCache(), testing::SizeIs(kThreads + kThreads / 2));
}

TEST_F(CacheFiles, SecondRunReusesThePairAndWritesNothing)
{
    const Clip clip;
    // The source has gone by the end of this statement, so the next run has just the files and the
    // record to go by.
    const KRX::String path = Finished(clip)->GetCacheFilePath();
    mLibrary.Restart();

    // An hour back, so that a write in the second run changes the time even where the file system
    // keeps it coarsely.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const KRX::String files[] = {path, GetSiblingPath(path, u".pek"), mLibrary / "MediaCache.db"};
    for (const KRX::String& file : files)
        fs::last_write_time(file, longAgo);

    const SourceRef source = Conformed(clip);
    EXPECT_TRUE(source->IsComplete(false));
    source->StartProcessing();
    EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 100), clip.mStream->GetExpectedSamples(0, 100)));
    WaitForWorkers();

    EXPECT_EQ(source->GetCacheFilePath(), path);
    // The one read is that of the first run, for the clip's single block.
    EXPECT_EQ(clip.mStream->GetReadCount(), 1);
    for (const KRX::String& file : files)
        EXPECT_EQ(fs::last_write_time(file), longAgo);
}

TEST_F(CacheFiles, AreFoundWithoutTheDatabase)
{
    Clip clip = MakeClipOnDisk();
    const KRX::String path = Finished(clip)->GetCacheFilePath();
    // A new document puts the clip out of reach of the records made under the earlier one, so the
    // pair has to be found by a search.
    const auto asAnotherDocument = [&]() -> const Clip&
    {
        clip.mDocument = KRX::Guid::CreateUnique();
        return clip;
    };

    // Also where no record tells of it, a pair of the same audio is found under the name that it would be given.
    EXPECT_TRUE(IsReusedByNextRun(asAnotherDocument(), {}));
    EXPECT_TRUE(IsReusedByNextRun(asAnotherDocument(), path));
    EXPECT_EQ(Conformed(asAnotherDocument())->GetCacheFilePath(), path) << "remembered from the search before";

    // Puts a second finished pair beside the media file. Once the remembered answer is cleared,
    // the search has to come upon this copy before the pair in the cache folder.
    ASSERT_EQ(Conformed(clip)->CopyCacheFiles({}, mLibrary / "Shoot/Copy.cfa"), kKRNoError);
    ClearPeakFileLookupCache();
    EXPECT_EQ(Conformed(asAnotherDocument())->GetCacheFilePath(), mLibrary / "Shoot/Copy.cfa");
}

TEST_F(CacheFiles, PairAtItsNameIsReusedAndRegisteredAgainWhenTheDatabaseIsGone)
{
    // Other audio of the same name took the first name.
    const Clip other;
    Finished(other);
    const Clip clip;
    const KRX::String path = Finished(clip)->GetCacheFilePath();
    EXPECT_EQ(fs::path(path).filename(), "Take 1 48000_1.cfa");
    EXPECT_EQ(FindRegisteredFile(clip, "cfa48000"), path);

    fs::remove(mLibrary / "MediaCache.db");
    EXPECT_EQ(FindRegisteredFile(clip, "cfa48000"), std::nullopt);
    // Otherwise the remembered path could answer, and the search by name would go untested.
    ClearPeakFileLookupCache();
    const SourceRef again = Conformed(clip);
    EXPECT_TRUE(again->IsComplete(false));
    EXPECT_EQ(again->GetCacheFilePath(), path);
    // The search passed over Take 1 48000, which holds other audio, and the record was written
    // again when the source was made, before any pass.
    EXPECT_EQ(FindRegisteredFile(clip, "cfa48000"), path);
    // A pass over a finished pair renders nothing, so the stream's read count stays at the one
    // read of the first run.
    EXPECT_EQ(again->ProcessNow(nullptr, {}), kKRNoError);
    EXPECT_EQ(clip.mStream->GetReadCount(), 1);
    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek", "Take 1 48000_1.cfa", "Take 1 48000_1.pek"}));
}

TEST_F(CacheFiles, RegistrationThatFailsIsReportedAndThePairStillServes)
{
    // A folder where the database should be: it can be neither read nor written.
    fs::remove(mLibrary / "MediaCache.db");
    fs::create_directory(mLibrary / "MediaCache.db");

    // Five frames reach into a second block, and the rest of it is silence. The peaks cover that
    // silence too, which is why two whole blocks of them are compared below.
    const Clip clip({.mFrameCount = kBlock + 5});
    const SourceRef source = Conformed(clip);
    // The samples and peaks are written all the same, so the source reports the failure and yet
    // counts as complete.
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRFailed);
    EXPECT_THAT(mMessages.Get<AudioSourceError>(),
                testing::ElementsAre(testing::Field(&AudioSourceError::mResult, kKRFailed)));
    EXPECT_TRUE(source->IsComplete(false));
    EXPECT_TRUE(AreSame(ReadSamples(*source, 0, kBlock + 5), clip.mStream->GetExpectedSamples(0, kBlock + 5)));
    EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, 2 * kBlock)));

    // The next run takes the pair all the same, and tells again that it can't record it.
    ClearPeakFileLookupCache();
    const SourceRef next = Conformed(clip);
    EXPECT_TRUE(next->IsComplete(false));
    EXPECT_EQ(next->GetCacheFilePath(), source->GetCacheFilePath());
    // For a pair that is found finished, the record is tried when the source is made, so the
    // failure shows without a pass.
    EXPECT_EQ(next->GetLastResult(), kKRFailed);
    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek"}));
}

TEST_F(CacheFiles, SecondSourceOfTheSameAudioWaitsForTheFirstsPairAndUsesIt)
{
    const Clip clip({.mFrameCount = 2 * kBlock});
    const SourceRef first = Conformed(clip);
    const SourceRef second = Conformed(clip);
    // While it waits the source has neither a path nor an error, and its steps return kWaiting
    // instead of blocking.
    EXPECT_EQ(second->GetLastResult(), kKRSuccess);
    EXPECT_EQ(second->GetCacheFilePath(), KRX::String());
    EXPECT_EQ(RunSteps(*second, 3), StepResult::kWaiting);
    EXPECT_FALSE(second->IsComplete(false));

    EXPECT_EQ(first->ProcessNow(nullptr, {}), kKRNoError);
    const int reads = clip.mStream->GetReadCount();
    // The second pass takes over the finished pair, so the stream isn't read again.
    EXPECT_EQ(second->ProcessNow(nullptr, {}), kKRNoError);
    EXPECT_EQ(second->GetCacheFilePath(), first->GetCacheFilePath());
    EXPECT_EQ(clip.mStream->GetReadCount(), reads);
    EXPECT_TRUE(AreSame(ReadSamples(*second, 0, 2 * kBlock), clip.mStream->GetExpectedSamples(0, 2 * kBlock)));
    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek"}));
}

TEST_F(CacheFiles, SourceOfTheSameAudioNeverWaitsForOneThatStopped)
{
    const struct
    {
        const char* mKind;
        std::function<SourceRef(const Clip&)> mMake;
        Names mFiles;
    } kinds[] = {{"conformed",
                  [this](const Clip& inClip) { return Conformed(inClip); },
                  {"Take 1 48000.cfa", "Take 1 48000.pek"}},
                 {"imported", [this](const Clip& inClip) { return Imported(inClip); }, {"Take 1 48000.pek"}}};
    const struct
    {
        const char* mHow;
        std::function<void(const SourceRef&)> mStop;
        bool mPlaysWhatItDid; ///< A conformed source whose files are deleted starts over, with none done.
    } stops[] = {
        {"cancelled", [](const SourceRef& inSource) { inSource->CancelUnlessBusy(); }, true},
        {"asked to delete its files", [](const SourceRef& inSource) { OwnerOf(inSource)->DeleteFiles({}); }, false},
    };
    for (const auto& [kind, make, files] : kinds)
        for (const auto& [how, stop, playsWhatItDid] : stops)
        {
            SCOPED_TRACE(std::string(kind) + ", " + how);
            // Each round needs an empty folder, or the finished files of the round before would
            // still occupy the plain name.
            fs::remove_all(mLibrary.GetCacheFolder());
            // Three blocks, so that one step leaves the pass unfinished.
            const Clip clip({.mFrameCount = 2 * kBlock + 3});
            SourceRef stopped = make(clip);
            EXPECT_EQ(RunSteps(*stopped, 1), StepResult::kMore);
            stop(stopped);

            // A wait would answer kWaiting at every step, for as long as the stopped source lives.
            const SourceRef next = make(clip);
            // Twenty steps are more than three blocks need, and the limit turns an endless wait
            // into a failed check.
            EXPECT_EQ(RunSteps(*next, 20), StepResult::kDone);
            EXPECT_TRUE(next->IsComplete(false));
            if (playsWhatItDid)
            {
                EXPECT_TRUE(AreSame(ReadSamples(*stopped, 0, kBlock), clip.mStream->GetExpectedSamples(0, kBlock)));
            }

            // The stopped source may not take the new files with it when it goes, nor leave a
            // second set behind: one set under the plain name is all that remains.
            stopped = nullptr;
            EXPECT_EQ(ListCache(), files);
            EXPECT_TRUE(HoldsPeaksOf(next->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, 3 * kBlock)));
        }
}

TEST_F(CacheFiles, SourcesThatWaitLeaveTheQueuesWorkersToTheOneThatTheyWaitFor)
{
    // More waiters than the queue has workers are queued before the source whose pair they wait for.
    const Clip clip({.mFrameCount = 2 * kBlock});
    const SourceRef holder = Conformed(clip);
    std::vector<SourceRef> waiters;
    // The <= gives one waiter more than there are processors. If waiters kept their workers, the
    // holder would never get one and they would wait for ever.
    for (std::size_t waiter = 0; waiter <= System::GetProcessorCount(); ++waiter)
        waiters.emplace_back(Conformed(clip))->StartProcessing();
    holder->StartProcessing();

    const bool allDone = PumpUntil(
        [&] {
            return std::ranges::all_of(waiters, [](const SourceRef& inSource) { return inSource->IsComplete(false); });
        });
    EXPECT_TRUE(allDone);
    for (const SourceRef& waiter : waiters)
        waiter->HaltProcessing(); // Frees the workers if they are stuck.
    WaitForWorkers();
    EXPECT_TRUE(holder->IsComplete(false));
    EXPECT_EQ(waiters.back()->GetCacheFilePath(), holder->GetCacheFilePath());
    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek"}));
}

TEST_F(CacheFiles, PassesOfTheSameAudioMadeAtOnceShareOnePair)
{
    constexpr int kThreads = 4;
    const Clip clip({.mFrameCount = 3 * kBlock});
    std::latch start(kThreads);
    const auto conform = [&]
    {
        // Lets all four threads make their source at the same moment. One of them claims the
        // names, and in the others ProcessNow still has to end without an error once that pair is
        // finished.
        start.arrive_and_wait();
        const SourceRef source = Conformed(clip);
        EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
        return source;
    };
    std::vector<std::future<SourceRef>> futures;
    for (int thread = 0; thread < kThreads; ++thread)
        futures.push_back(std::async(std::launch::async, conform));
    for (auto& future : futures)
    {
        const SourceRef source = future.get();
        EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 3 * kBlock), clip.mStream->GetExpectedSamples(0, 3 * kBlock)));
    }
    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek"}));
}

TEST_F(CacheFiles, OfOtherAudioOrAnotherSizeAreNotReused)
{
    const Clip clip;
    const KRX::String path = Finished(clip)->GetCacheFilePath();

    Clip edited = clip;
    edited.mContentState = KRX::Guid::CreateUnique();
    // The name is the same, so the content state has to rule the old pair out, even though its
    // path is passed in.
    EXPECT_FALSE(IsReusedByNextRun(edited, path));

    Clip atAnotherRate = clip;
    atAnotherRate.mRate = KRX::kFrameRate_Audio44100;
    EXPECT_FALSE(IsReusedByNextRun(atAnotherRate, path));
    // A finished pair at 44'100 Hz must not take the place of the one at 48'000 Hz, which the next
    // check still finds.
    Finished(atAnotherRate);
    EXPECT_TRUE(IsReusedByNextRun(clip, {}));

    // The .cfa of this clip has exactly 2 * 262'144 = 524'288 bytes; one byte more or less rules
    // it out.
    for (const std::size_t size : {2 * kPlaneBytes + 1, 2 * kPlaneBytes - 1})
    {
        fs::resize_file(path, size);
        EXPECT_FALSE(IsReusedByNextRun(clip, path));
    }
}

TEST_F(CacheFiles, GoToTheFirstFolderThatTakesThem)
{
    const Clip clip = MakeClipOnDisk();
    // Makes a source and drops it at once, so that its unfinished files don't hold the name when
    // the next call asks.
    const auto getFolder = [&] { return fs::path(Conformed(clip)->GetCacheFilePath()).parent_path().filename(); };
    // 0222 is the write permission of owner, group and others. It doesn't bind a superuser, so the
    // test has to run as an ordinary user.
    const auto protect = [&](const char* inFolder, fs::perm_options inHow)
    { fs::permissions(mLibrary / inFolder, fs::perms(0222), inHow); };

    EXPECT_EQ(getFolder(), "Cache");
    mLibrary.GetApplication().SetBoolPreference(TWL::kPrefsMediaCacheFilesSideBySide, true);
    EXPECT_EQ(getFolder(), "Shoot");
    protect("Shoot", fs::perm_options::remove);
    // Falling back from the media's folder to the cache folder is no error, so no message is
    // posted.
    EXPECT_EQ(getFolder(), "Cache");
    EXPECT_THAT(mMessages.GetIDs(), testing::IsEmpty());
    // Made while the cache folder still takes files and then stripped of them, so that its run
    // further down has to make them anew where that is refused.
    const SourceRef orphaned = Conformed(clip);
    EXPECT_EQ(OwnerOf(orphaned)->DeleteFiles({}), kKRSuccess);

    protect("Cache", fs::perm_options::remove);
    const SourceRef homeless = Conformed(clip);
    // With no folder left, the source counts as complete from the start and reads as silence; the
    // failure shows when it is run.
    EXPECT_TRUE(homeless->IsComplete(false));
    EXPECT_EQ(homeless->ProcessNow(nullptr, {}), kKRUnspecifiedFailure);
    EXPECT_THAT(mMessages.Get<AudioSourceError>(), testing::SizeIs(1));
    EXPECT_TRUE(AreSame(ReadSamples(*homeless, 0, 10), Silence(2, 10)));
    // Imported audio gets no silent source in this case: none is made at all.
    EXPECT_EQ(Imported(clip), nullptr);

    // A run whose files have gone, and can't be made anew, could not write them.
    EXPECT_EQ(orphaned->ProcessNow(nullptr, {}), kKRCacheFileWriteFailed);
    EXPECT_THAT(mMessages.Get<AudioSourceError>(),
                testing::ElementsAre(testing::_, testing::Field(&AudioSourceError::mResult, kKRCacheFileWriteFailed)));
    // The folders get their write permission back, because without it the files in them could not
    // be removed afterwards.
    protect("Shoot", fs::perm_options::add);
    protect("Cache", fs::perm_options::add);
}

TEST_F(CacheFiles, AbsurdDurationOrRateIsRefused)
{
    // The refusal is known as soon as the source is made, and no file is created for it.
    EXPECT_EQ(Conformed(Clip({.mFrameCount = INT64_MAX / 2}))->GetLastResult(), kKRUnsupported);
    EXPECT_EQ(Conformed(Clip({.mRate = {2, 1}}))->GetLastResult(), kKRUnsupported);
    EXPECT_EQ(ListCache(), Names());
}

TEST_F(CacheFiles, LongestAudioIsWhatAPeakFileOfItsChannelsCanCount)
{
    // A peak file counts the bytes of its entries in 32 bits: 256 entries of 4 bytes for each block and channel.
    const struct
    {
        SNW::ChannelType mChannelType;
        // The largest count whose entries still fit. Stereo takes 2 * 256 * 4 = 2'048 bytes a
        // block, so 2'097'152 blocks would take 4'294'967'296 bytes, one more than 32 bits can
        // count. Six channels take 6'144 bytes a block, which leaves room for 699'050.
        std::int64_t mMostBlocks;
    } cases[] = {
        {SNW::ChannelType::kStereo, 2'097'151},
        {SNW::ChannelType::k6Channel, 699'050},
        {SNW::ChannelType::k16Channel, 262'143},
    };
    for (const auto& [channelType, mostBlocks] : cases)
    {
        SCOPED_TRACE(mostBlocks);
        // The files of the longest don't fit a test's disk either, so its refusal is another.
        const auto create = [&](std::int64_t inBlocks)
        {
            // Lives until the lambda returns, so the disk is full just while the source is made.
            const FullDisk noRoom(0);
            return Conformed(Clip({.mFrameCount = (inBlocks - 1) * kBlock, .mChannelType = channelType}))
                ->GetLastResult();
        };
        const KRX::Result longest = create(mostBlocks);
        // Both lengths fail, so it is the kind of failure that tells on which side of the limit a
        // length lies.
        EXPECT_TRUE(KRX::ResultFailed(longest));
        EXPECT_NE(longest, kKRUnsupported);
        EXPECT_EQ(create(mostBlocks + 1), kKRUnsupported);
    }
    EXPECT_EQ(ListCache(), Names());
}

TEST_F(CacheFiles, ReachPastFourGibibytes)
{
    // 691'200'000 frames are 10'546.875 blocks of 65'536 frames, so there are 10'547 blocks and
    // the last has index 10'546. Each takes two planes of 262'144 bytes: 10'547 * 524'288 =
    // 5'529'665'536.
    constexpr std::uint64_t kFileSize = 5'529'665'536;
    constexpr std::uint32_t kLastBlock = 10'546;
    const Clip clip({.mFrameCount = 691'200'000});
    SourceRef source = Conformed(clip);
    const KRX::String path = source->GetCacheFilePath();
    std::uint64_t estimate = 0;
    source->GetCacheSizeOnDisk(estimate);
    // The .cfa has its full size as soon as it is made, before a block is rendered.
    EXPECT_EQ(fs::file_size(path), kFileSize);
    EXPECT_EQ(estimate, kFileSize + fs::file_size(source->GetPeakFilePath()));

    // Finishes the pair by hand.
    const float sample = 0.25f;
    KRX::File file;
    ASSERT_EQ(file.Open(path, KRX::FileAccess::kWrite), kKRNoError);
    // The last plane belongs to the second channel of the last block, so the sample lands on that
    // channel's first frame there.
    ASSERT_EQ(file.WriteAt(kFileSize - kPlaneBytes, &sample, sizeof sample), kKRNoError);
    // One entry for each channel is enough to finalize the peak file. Its count and length are
    // then stretched to the full duration, as the pair would otherwise not match the clip.
    source->GetPeakFile()->AddAudio(SNW::AudioBuffer(2, 256));
    ASSERT_EQ(source->GetPeakFile()->Finalize(), kKRNoError);

    // The peaks are silence too, one entry for every 256 frames of every block.
    constexpr std::uint32_t kPeakBytes = 2 * (kLastBlock + 1) * 256 * 4;
    const KRX::String peakPath = source->GetPeakFilePath();
    KRX::File peakFile;
    ASSERT_EQ(peakFile.Open(peakPath, KRX::FileAccess::kWrite), kKRNoError);
    // Bytes 64 to 67 hold the size of the entries, which begin at byte 68. Here that is 2 * 10'547
    // * 256 * 4 = 21'600'256 bytes, and resize_file fills the added part with zeros.
    ASSERT_EQ(peakFile.WriteAt(64, &kPeakBytes, sizeof kPeakBytes), kKRNoError);
    ASSERT_EQ(peakFile.Close(), kKRNoError);
    fs::resize_file(peakPath, 68 + kPeakBytes);

    source = Conformed(clip, path);
    // The last block starts at byte 5'529'141'248, where an offset of 32 bits would have wrapped
    // round and missed the sample. The frame before it comes from block 10'545, so the read also
    // joins two blocks.
    EXPECT_EQ(ReadSamples(*source, GetFirstFrameOfBlock(kLastBlock) - 1, 2), (Samples{{0, 0}, {0, sample}}));
}

TEST_F(CacheFiles, ReleasedFilesAreTakenBackOrMadeAnew)
{
    const Clip clip;
    const SourceRef source = Finished(clip);
    const Samples expected = clip.mStream->GetExpectedSamples(0, 100);
    // Opens the file and loads its block, so that the release below has something to give up.
    ReadSamples(*source, 0, 100);

    OwnerOf(source)->ReleaseFiles({});
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);
    EXPECT_EQ(ReadCached(*source, 0), kKRBlockNotCached);
    EXPECT_EQ(OwnerOf(source)->ReacquireFiles({}), kKRSuccess);
    EXPECT_TRUE(source->IsComplete(false));
    EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 100), expected));

    OwnerOf(source)->ReleaseFiles({});
    // Half of the pair has gone, so the other half is of no use. Taking the files back still
    // succeeds, but the source starts over with none of its blocks done.
    fs::remove(source->GetCacheFilePath());
    EXPECT_EQ(OwnerOf(source)->ReacquireFiles({}), kKRSuccess);
    EXPECT_FALSE(source->IsComplete(false));
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 100), expected));
}

TEST_F(CacheFiles, PassKeepsItsFilesAndHonoursAReleaseAtItsEnd)
{
    // Two blocks, so that one step leaves the pass under way for the requests below.
    Clip clip({.mFrameCount = kBlock + 1});
    clip.mMediaPath = mLibrary / "Take 1.wav";
    const auto mediaOwner = KRX::MakeRef<CountingOwner>();
    mLibrary.GetApplication().GetFileService()->RegisterFile(1, clip.mMediaPath, mediaOwner);
    const SourceRef source = Conformed(clip);
    RunSteps(*source, 1);

    KWK::FileManager::TryToCloseFileWithoutBlocking(source->GetCacheFilePath());
    EXPECT_EQ(OwnerOf(source)->ReacquireFiles({}), kKRSuccess);
    // In the middle of a pass the request is kept for later, because the pass still needs its
    // files and the media; the media's owner isn't told yet.
    OwnerOf(source)->ReleaseFiles({});
    EXPECT_EQ(mediaOwner->mReleases, 0);

    // The last step finishes the pair and then carries out the release, which reaches the media's
    // owner once. Released files are closed but not deleted.
    EXPECT_EQ(RunSteps(*source, 1), StepResult::kDone);
    EXPECT_EQ(mediaOwner->mReleases, 1);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);
    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek"}));
}

TEST_F(CacheFiles, DeletedNamesBelongToWhoeverClaimsThemNext)
{
    const Clip clip({.mFrameCount = kBlock + 1});
    SourceRef source = Conformed(clip);
    source->RegisterOwnedFiles(1);
    RunSteps(*source, 1);
    // Passing true has the files deleted, which ends the pass midway and posts its one message.
    source->UnregisterOwnedFiles(1, true);
    EXPECT_EQ(ListCache(), Names());
    EXPECT_THAT(mMessages.Get<AudioConformationFinished>(), testing::SizeIs(1));

    // Samples other than the default noise, so that a stray write by the earlier source would
    // show.
    const Clip next({.mSamples = Tone(440, 48'000)});
    const KRX::String path = Finished(next)->GetCacheFilePath();
    ASSERT_EQ(path, source->GetCacheFilePath());
    // The earlier source still reports this path, although the files there are now another's.
    // Deleting, stepping, cancelling and going away are four occasions to harm them, and none may.
    EXPECT_EQ(OwnerOf(source)->DeleteFiles({}), kKRSuccess);
    RunSteps(*source, 1);
    source->CancelUnlessBusy();
    source = nullptr;

    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek"}));
    EXPECT_TRUE(AreSame(ReadConformedFile(path, 2), next.mStream->GetExpectedSamples(0, kBlock)));
}

TEST_F(CacheFiles, NamesReusedAfterTheFolderWasClearedAreNeitherReadNorWrittenNorDeleted)
{
    for (const bool wasFinished : {true, false})
    {
        fs::remove_all(mLibrary.GetCacheFolder());
        const SourceRef earlier = wasFinished ? Finished(Clip()) : Conformed(Clip());
        // An open handle could go on reading the removed file, so it is closed to make the source
        // look its path up again.
        KWK::FileManager::TryToCloseFileWithoutBlocking(earlier->GetCacheFilePath());
        fs::remove_all(mLibrary.GetCacheFolder());

        const Clip later({.mSamples = Tone(440, 48'000)});
        const KRX::String path = Finished(later)->GetCacheFilePath();
        ASSERT_EQ(path, earlier->GetCacheFilePath());
        // The path now leads to another source's audio, so silence is the right answer here.
        EXPECT_TRUE(AreSame(ReadSamples(*earlier, 0, 100), Silence(2, 100)));
        // The earlier source can still complete a pass of its own, but neither that nor the
        // deletion after it may touch the pair at path.
        EXPECT_EQ(earlier->ProcessNow(nullptr, {}), kKRNoError);
        OwnerOf(earlier)->DeleteFiles({});

        EXPECT_TRUE(IsReusedByNextRun(later, path));
        EXPECT_TRUE(AreSame(ReadConformedFile(path, 2), later.mStream->GetExpectedSamples(0, kBlock)));
    }
}

TEST_F(CacheFiles, ALonePeakFileIsTakenOverOnlyIfNobodyHoldsItAndNoPassFinishedIt)
{
    const KRX::String folder = mLibrary.GetCacheFolder() + u'/';
    const KRX::String path = folder + u"Take 1 48000.pek";
    // The claimant's audio is other than that of every .pek here.
    const PeakFileIdentity otherAudio{2, KRX::kFrameRate_Audio48000, 0, KRX::Guid()};
    const ClaimedAudio audio{otherAudio, [](const KRX::String&) { return false; }};
    // Claims a name and hands the claim to the caller, who holds the name for as long as the
    // object lives. A call whose result is dropped leaves the name as a killed program would, with
    // nobody holding it.
    const auto claim = [&]
    {
        CacheFileClaim claimed;
        KRX::String found;
        EXPECT_EQ(ClaimPeakFile(folder, u"Take 1.wav", KRX::kFrameRate_Audio48000, audio, claimed, found), kKRNoError);
        EXPECT_EQ(found, KRX::String());
        return claimed;
    };
    // Without Finalize the file stays as an interrupted pass leaves it. It has one channel where
    // the claimant's audio has two, so it can't pass for the claimant's own.
    const auto writePeaks = [&path](bool inFinish)
    {
        const auto peaks =
            KRX::MakeRef<AudioPeakFile>(path, PeakFileIdentity{1, KRX::kFrameRate_Audio48000, 0, KRX::Guid()});
        ASSERT_EQ(peaks->CreateFile(AudioPeakFile::kSamplesPerPeak), kKRNoError);
        peaks->AddAudio(SNW::AudioBuffer(1, AudioPeakFile::kSamplesPerPeak));
        EXPECT_EQ(inFinish ? peaks->Finalize() : kKRNoError, kKRNoError);
    };

    const struct
    {
        const char* mLeft;
        std::function<CacheFileClaim()> mLeave; ///< What it gives back stays held.
        bool mIsTakenOver;
    } cases[] = {
        {"by a pass",
         [&]
         {
             auto held = claim();
             writePeaks(false);
             return held;
         },
         false},
        {"by a killed pass",
         [&]
         {
             claim();
             writePeaks(false);
             return CacheFileClaim();
         },
         true},
        {"by a claimant killed before the header",
         [&]
         {
             claim();
             return CacheFileClaim();
         },
         true},
        {"finished",
         [&]
         {
             claim();
             writePeaks(true);
             return CacheFileClaim();
         },
         false},
        {"by another program",
         [&]
         {
             WriteFile(path, "notes");
             return CacheFileClaim();
         },
         false},
        {"by a pass, with a .cfa of a killed claimant",
         [&]
         {
             auto held = claim();
             writePeaks(false);
             // Nobody holds this empty .cfa, but the .pek beside it is held, and that alone keeps
             // the name from being taken over.
             WriteFile(folder + u"Take 1 48000.cfa", "");
             return held;
         },
         false},
    };
    for (const auto& test : cases)
    {
        fs::remove_all(mLibrary.GetCacheFolder());
        fs::create_directories(mLibrary.GetCacheFolder());
        // Has to live until after the next claim, because it is what keeps the name held in the
        // cases that return a claim.
        const CacheFileClaim held = test.mLeave();
        const std::string before = ReadFile(path);

        const CacheFileClaim next = claim();
        EXPECT_EQ(next.GetPath() == path, test.mIsTakenOver) << test.mLeft;
        // A file that isn't taken over must keep its bytes, be they peaks or another program's
        // notes.
        EXPECT_TRUE(test.mIsTakenOver || ReadFile(path) == before) << test.mLeft;
    }
}

TEST_F(CacheFiles, CopyIsAWholePairOrNothing)
{
    const SourceRef source = Finished(Clip());
    // The ? stays in the name that the caller chose for the .cfa, but is dropped from the name
    // made for the .pek.
    EXPECT_EQ(source->CopyCacheFiles({}, mLibrary / "Why?.cfa"), kKRNoError);
    EXPECT_TRUE(ReadFile(mLibrary / "Why?.cfa") == ReadFile(source->GetCacheFilePath()));
    EXPECT_TRUE(ReadFile(mLibrary / "Why.pek") == ReadFile(source->GetPeakFilePath()));

    // A folder under the .pek's name makes that half of the copy fail, and then the .cfa may not
    // stay behind alone.
    fs::create_directory(mLibrary / "Blocked.pek");
    EXPECT_EQ(source->CopyCacheFiles({}, mLibrary / "Blocked.cfa"), kKRFailed);
    EXPECT_FALSE(fs::exists(mLibrary / "Blocked.cfa"));

    // A copy onto itself has to be refused before the target is opened for writing, which could
    // empty the source's own file. The unchanged size, one block of two planes, shows that it was.
    EXPECT_TRUE(KRX::ResultFailed(source->CopyCacheFiles({}, source->GetCacheFilePath())));
    EXPECT_EQ(fs::file_size(source->GetCacheFilePath()), 2 * kPlaneBytes);
}
} // namespace
} // namespace Testing
