#include "Src/Importer/VideoImporterStream.h"

#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/Importer/IImporterFactory.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "QLN/Inc/NumberedStills.h"

namespace QLN
{
KRX::String VideoImporterStream::GetStillPath(std::int32_t inFrameNumber) const
{
    KRX::String path;
    NumberedStills::IncrementFilePath(mInstance->GetPath(), path, inFrameNumber);
    return path;
}

KRX::Result VideoImporterStream::WithStill(std::int32_t inFrameNumber, const StillWork& inWork) const
{
    const auto factory = KRX::CreateClassInstanceRef(kImporterFactoryClassID).Query<IMediaInfoFactory>();
    constexpr bool kAsNumberedStills = false;
    constexpr bool kNoSetup = true;
    bool hasMultipleSequences = false;
    KRX::InterfaceRef<TWL::IMediaInfo> importer;
    KWK::BinaryData privateData;
    TWL::DependencyMap dependencies;
    const KRX::Result result = factory->CreateMediaInfo(
        GetStillPath(inFrameNumber), mCreationSettings.mVideoRate, mCreationSettings.mAudioRate,
        mCreationSettings.mFrameRect, mCreationSettings.mPixelAspectRatio, kAsNumberedStills, hasMultipleSequences,
        importer, privateData, dependencies, kNoSetup);
    if (KRX::ResultFailed(result))
        return result;

    // The plug-in may have declined this file, or found no picture in it.
    const auto source = importer ? importer->GetStream(TWL::kMediaType_Video, 0).Query<TWL::IVideoSource>() : nullptr;
    return source ? inWork(*source) : kKRFrameNotAvailable;
}

KRX::Result VideoImporterStream::FetchNumberedStill(std::int32_t inFrameNumber, const StillWork& inFetch)
{
    const KRX::AutoLock lock(mInstance->GetLock());
    for (std::int32_t number = inFrameNumber; number >= 0; --number)
        if (KRX::PathUtils::ExistsOnDisk(GetStillPath(number)))
            return number == 0 ? inFetch(*this) : WithStill(number, inFetch);
    return kKRFrameNotAvailable;
}

KRX::Result VideoImporterStream::RenderNumberedStillFrame(KRX::Time inTime, const RenderJob& inJob,
                                                          const KWK::VideoFrameRef& ioDestination) const
{
    const KRX::AutoLock lock(mInstance->GetLock());
    const TWL::RenderSettings settings{
        .mRangeStart = inTime, .mRangeEnd = inTime, .mQuality = inJob.mSettings.mQuality};
    return WithStill(std::min(inTime.ToFrame32(mTiming.mFrameRate), mStillCount - 1), [&](TWL::IVideoSource& ioSource)
                     { return ioSource.RenderFrameInto(inTime, inJob.mContext, ioDestination, settings); });
}
} // namespace QLN
