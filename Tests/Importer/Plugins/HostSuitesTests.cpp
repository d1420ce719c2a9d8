#include "KRXFoundation/StringUtils.h"
#include "Kestwick/FileManager.h"
#include "QLN/Inc/ImportableFileTypeUtils.h"
#include "QLN/Inc/Importer/IDeferredProcessing.h"
#include "Socketry/CallbackInstanceID.h"
#include "Tarnwell/VideoSource.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

namespace
{
using namespace Testing;

constexpr std::int32_t kUnknownID = INT32_MAX;

/// The suites as the scripted plug-in finds them, with one clip of its own imported.
class HostSuites : public testing::Test
{
protected:
    Imported ImportVideo()
    {
        mPlugin.MakeVideo();
        return mLibrary.Import(mPlugin.MakeFile());
    }

    /// The red of the handle's pixels, which is the frame's number. It disposes of the handle.
    int TakeFrameNumber(RastelHand inRastel) const
    {
        const auto* const pixel = static_cast<const std::uint8_t*>(mRastels.GetPixels(inRastel));
        const int number = pixel != nullptr ? pixel[2] : -1;
        mRastels.DisposeRastel(inRastel);
        return number;
    }

    StartedLibrary mLibrary;
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
    const Imported mClip = ImportVideo();
    const std::int32_t mID = mPlugin.GetCallbackInstanceID();

    const RastelSuite& mRastels = mPlugin.GetSuite<RastelSuite>(kRastelSuiteName);
    const RastelCacheSuite& mCache = mPlugin.GetSuite<RastelCacheSuite>("Tessaly Rastel Cache Suite");
    const DeferredProcessingSuite& mDeferred =
        mPlugin.GetSuite<DeferredProcessingSuite>("Tessaly Deferred Processing Suite");
    const FileRegistrationSuite& mFiles = mPlugin.GetSuite<FileRegistrationSuite>("Tessaly File Registration Suite");
    const ImporterFileManagerSuite& mManager =
        mPlugin.GetSuite<ImporterFileManagerSuite>("Importer File Manager Suite");
    const FileFilterSuite& mFilters = mPlugin.GetSuite<FileFilterSuite>("Tessaly File Suite");
};

TEST_F(HostSuites, EachFunctionAnswersItsOwnWayToAnIDWithoutAnObject)
{
    RastelHand rastel = mPlugin.MakeRastel(0);
    RastelHand found = nullptr;
    const FrameFormatRequest format{};
    char path[8];
    const std::pair<std::function<std::int32_t(std::int32_t)>, std::int32_t> cases[] = {
        {[&](auto inID) { return mDeferred.QueueDeferredWork(inID, 0, 0); }, kSuiteResultOk},
        {[&](auto inID) { return mDeferred.SetImporterPending(inID, true); }, kSuiteResultOk},
        {[&](auto inID) { return mFiles.RegisterDependentFile(inID, "k", "p"); }, kSuiteResultFailed},
        {[&](auto inID) { return mFiles.GetDependentFile(inID, "k", path, sizeof path); }, kSuiteResultFailed},
        {[&](auto inID) { return mFiles.UnregisterDependentFile(inID, "k"); }, kSuiteResultFailed},
        {[&](auto inID) { return mManager.DeclareStreamFileCount(inID, 0, 1); }, kSuiteResultBadParameter},
        {[&](auto inID) { return mCache.CacheFrame(inID, 0, rastel, 0); }, kSuiteResultBadParameter},
        {[&](auto inID) { return mCache.FindCachedFrame(inID, 0, 0, 1, &format, &found); }, kSuiteResultBadParameter},
        {[&](auto inID) { return mCache.CacheRawFrame(inID, rastel, 0); }, kSuiteResultBadParameter},
        {[&](auto inID) { return mCache.FindCachedRawFrame(inID, 0, &found); }, kSuiteResultBadParameter},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(cases[i].first(0), kSuiteResultBadParameter) << i;
        EXPECT_EQ(cases[i].first(kUnknownID), cases[i].second) << i;
    }
    mRastels.DisposeRastel(rastel);
}

TEST_F(HostSuites, MissingArgumentsAreBadParameters)
{
    RastelHand disposed = mPlugin.MakeRastel(0);
    mRastels.DisposeRastel(disposed);
    const FrameFormatRequest format{};
    char text[8];
    EXPECT_THAT((std::vector{
                    mFiles.RegisterDependentFile(mID, nullptr, "p"),
                    mFiles.RegisterDependentFile(mID, "k", nullptr),
                    mFiles.GetDependentFile(mID, nullptr, text, sizeof text),
                    mFiles.GetDependentFile(mID, "k", nullptr, sizeof text),
                    mFiles.GetDependentFile(mID, "k", text, 0),
                    mFiles.UnregisterDependentFile(mID, nullptr),
                    mFilters.GetFilterSize(kFileFilterAudio, nullptr),
                    mFilters.GetFilter(kFileFilterAudio, 0, text),
                    mFilters.GetFilter(kFileFilterAudio, sizeof text, nullptr),
                    mCache.CacheFrame(mID, 0, nullptr, 0),
                    mCache.CacheFrame(mID, 0, disposed, 0),
                    mCache.CacheRawFrame(mID, disposed, 0),
                    mCache.FindCachedFrame(mID, 0, 0, 0, &format, &disposed),
                    mCache.FindCachedFrame(mID, 0, 0, 1, nullptr, &disposed),
                    mCache.FindCachedFrame(mID, 0, 0, 1, &format, nullptr),
                    mCache.FindCachedRawFrame(mID, 0, nullptr),
                }),
                testing::Each(kSuiteResultBadParameter));
}

TEST_F(HostSuites, DependentFilesAreRegisteredDuringTheCallOnly)
{
    std::int32_t session = 0;
    mPlugin.Describe(
        [&](const FileInfoRecord& inInfo)
        {
            session = inInfo.mSessionCallbackID;
            char path[6] = "-";
            EXPECT_EQ(mFiles.GetDependentFile(session, "none", path, sizeof path), kSuiteResultFailed);
            EXPECT_EQ(mFiles.GetDependentFile(session, "old", path, sizeof path - 1), kSuiteResultFailed);
            EXPECT_STREQ(path, "-");
            EXPECT_EQ(mFiles.GetDependentFile(session, "old", path, sizeof path), kSuiteResultOk);
            EXPECT_STREQ(path, "café");

            EXPECT_EQ(mFiles.UnregisterDependentFile(session, "old"), kSuiteResultOk);
            EXPECT_EQ(mFiles.RegisterDependentFile(session, "new", "/Überlänge"), kSuiteResultOk);
        });
    const Imported clip = mLibrary.Import(mPlugin.MakeFile(u"Other"), {.mDependencies = {{u"old", u"café"}}});

    EXPECT_EQ(clip.mDependencies, (TWL::DependencyMap{{u"new", u"/Überlänge"}}));
    EXPECT_EQ(mFiles.RegisterDependentFile(session, "late", "/p"), kSuiteResultFailed);
    EXPECT_EQ(mFiles.RegisterDependentFile(mID, "importer", "/p"), kSuiteResultFailed);
}

TEST_F(HostSuites, FiltersComeWholeOrNotAtAll)
{
    const std::pair<std::int32_t, QLN::ImportableFileType> types[] = {
        {kFileFilterStills, QLN::kImportableFileTypeStill},
        {kFileFilterAudio, QLN::kImportableFileTypeAudio},
        {kFileFilterMovies, QLN::kImportableFileTypeMovie},
        {kFileFilterAllSupported, QLN::kImportableFileTypeAllSupported},
    };
    for (const auto& [suiteType, hostType] : types)
    {
        KRX::String filter;
        QLN::ImportableFileTypeUtils::GetImportableFileFilter(hostType, false, filter);
        std::int32_t size = 0;
        ASSERT_EQ(mFilters.GetFilterSize(suiteType, &size), kSuiteResultOk);
        std::string text(size, '-');
        EXPECT_EQ(mFilters.GetFilter(suiteType, size - 1, text.data()), kSuiteResultBufferTooSmall);
        EXPECT_EQ(mFilters.GetFilter(suiteType, size, text.data()), kSuiteResultOk);
        EXPECT_EQ(text, KRX::StringUtils::ToMultiByte(filter) + '\0');
    }

    for (const std::int32_t type : {-1, 4})
    {
        std::int32_t size = 1;
        char text[8];
        EXPECT_EQ(mFilters.GetFilterSize(type, &size), kSuiteResultBadType);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(mFilters.GetFilter(type, sizeof text, text), kSuiteResultBadParameter);
    }
}

TEST_F(HostSuites, PendingStateAndFileCountReachTheImporter)
{
    EXPECT_EQ(mDeferred.SetImporterPending(mID, true), kSuiteResultOk);
    EXPECT_TRUE(mClip->IsPending());
    EXPECT_EQ(mDeferred.SetImporterPending(mID, false), kSuiteResultOk);
    EXPECT_FALSE(mClip->IsPending());

    const std::size_t before = KWK::FileManager::GetOpenFileCount();
    EXPECT_EQ(mManager.DeclareStreamFileCount(mID, 0, 5), kSuiteResultOk);
    EXPECT_EQ(mManager.DeclareStreamFileCount(mID, 0, 1001), kSuiteResultFailed);
    EXPECT_EQ(mManager.DeclareStreamFileCount(mID, 0, -1), kSuiteResultFailed);
    EXPECT_EQ(mManager.DeclareStreamFileCount(mID, 1, 2), kSuiteResultFailed);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), before + 4);
}

TEST_F(HostSuites, QueuedWorkComesBackAsDeferredSteps)
{
    mPlugin.Describe([&](const FileInfoRecord& inInfo)
                     { mDeferred.QueueDeferredWork(inInfo.mCallbackInstanceID, 0, 0); });
    EXPECT_EQ(mDeferred.QueueDeferredWork(mID, 0, 0), kSuiteResultOk);
    EXPECT_TRUE(mPlugin.WaitForCalls(kImportCallDeferredStep));
}

TEST_F(HostSuites, CachedFrameIsFoundAgainAndServedWithoutThePlugin)
{
    constexpr std::int32_t kFrame = 7;
    RastelHand rastel = mPlugin.MakeRastel(kFrame);
    EXPECT_EQ(mCache.CacheFrame(mID, 1, rastel, kFrame), kSuiteResultFailed);
    EXPECT_EQ(mCache.CacheFrame(mID, 0, rastel, kFrame), kSuiteResultOk);
    mRastels.DisposeRastel(rastel);

    const TestVideo video;
    const FrameFormatRequest formats[] = {{video.mHeight, video.mWidth, kSDKPixelFormatBGRA},
                                          {video.mWidth, video.mHeight, kSDKPixelFormatBGRA}};
    EXPECT_EQ(mCache.FindCachedFrame(mID, 0, kFrame, 1, formats, &rastel), kSuiteResultFailed);
    EXPECT_EQ(mCache.FindCachedFrame(mID, 0, kFrame + 1, 2, formats, &rastel), kSuiteResultFailed);
    ASSERT_EQ(mCache.FindCachedFrame(mID, 0, kFrame, 2, formats, &rastel), kSuiteResultOk);
    EXPECT_EQ(TakeFrameNumber(rastel), kFrame);

    KWK::VideoFrameRef frame;
    const TWL::FrameFormat format{KWK::PixelFormat::kBGRA, KRX::Rect::OfSize(video.mWidth, video.mHeight)};
    EXPECT_EQ(mClip.GetVideo<TWL::IVideoSource>()->GetFrame(KRX::Time::FromFrames(kFrame, KRX::kFrameRate_VideoPAL),
                                                            {format}, KWK::FieldOrder::kUnknown, {}, false, frame),
              kKRSuccess);
    EXPECT_EQ(mPlugin.CountCalls(kImportCallFetchFrame), 0);
}

TEST_F(HostSuites, RawFramesAreKeptByKeyForEachImporter)
{
    constexpr std::int32_t kKey = -3, kFrame = 9;
    RastelHand rastel = mPlugin.MakeRastel(kFrame);
    EXPECT_EQ(mCache.CacheRawFrame(mID, rastel, kKey), kSuiteResultOk);
    mRastels.DisposeRastel(rastel);

    const Imported other = mLibrary.Import(mPlugin.MakeFile(u"Other"));
    EXPECT_EQ(mCache.FindCachedRawFrame(mPlugin.GetCallbackInstanceID(), kKey, &rastel), kSuiteResultFailed);
    EXPECT_EQ(mCache.FindCachedRawFrame(mID, kKey + 1, &rastel), kSuiteResultFailed);
    ASSERT_EQ(mCache.FindCachedRawFrame(mID, kKey, &rastel), kSuiteResultOk);
    EXPECT_EQ(TakeFrameNumber(rastel), kFrame);
}

TEST_F(HostSuites, ExceptionInTheHostBecomesAResult)
{
    struct Thrower : KRX::Implements<QLN::IDeferredProcessing, KRX::IWeakReferenceCapable>
    {
        KRX::Result QueueDeferredProcessing(std::int32_t, std::int32_t) override { throw std::bad_alloc(); }
    };
    const auto thrower = KRX::MakeRef<Thrower>();
    const std::int32_t id = QLN::CreateUniqueCallbackInstanceID(thrower.Get());
    EXPECT_EQ(mDeferred.QueueDeferredWork(id, 0, 0), -1);
    QLN::RemoveIDFromInstanceIDMap(id);
}

TEST_F(HostSuites, ClassDataIsKeptForEachClass)
{
    const ClassDataFunctions& classData = *mPlugin.GetContext().mHostFunctions->mClassDataFunctions;
    int value = 0;
    EXPECT_EQ(classData.SetClassData(mPlugin.GetDrawType(), &value), 0);
    EXPECT_EQ(classData.GetClassData(mPlugin.GetDrawType()), &value);
    EXPECT_EQ(classData.GetClassData(mPlugin.GetDrawType() + 1), nullptr);
    classData.SetClassData(mPlugin.GetDrawType(), nullptr);
    EXPECT_EQ(classData.GetClassData(mPlugin.GetDrawType()), nullptr);
}
} // namespace
