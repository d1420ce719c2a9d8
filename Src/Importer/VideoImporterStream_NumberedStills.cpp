/*
 * Serves the later frames of a numbered still sequence, each of which is a file of its own.
 * WithStill imports such a file and hands its video stream to the caller's work, while fetching
 * and rendering differ only in how they choose the still.
 */
#include "Src/Importer/VideoImporterStream.h"

#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "QLN/Inc/NumberedStills.h"
#include "Src/Importer/ImportFile.h"
#include "Src/Importer/ScopedUnquiet.h"

namespace QLN
{
KRX::String VideoImporterStream::GetStillPath(std::int32_t inFrameNumber) const
{
    return NumberedStills::GetFramePath(mInstance->GetPath(), inFrameNumber);
}

KRX::Result VideoImporterStream::WithStill(std::int32_t inFrameNumber, const StillWork& inWork) const
{
    const ImportedFile still = ImportFile(GetStillPath(inFrameNumber), mCreationSettings);
    if (KRX::ResultFailed(still.mResult))
        return still.mResult;

    // The plug-in may have declined this file, or found no picture in it.
    const auto source =
        still.mImporter ? still.mImporter->GetStream(TWL::kMediaType_Video, 0).Query<TWL::IVideoSource>() : nullptr;
    return source ? inWork(*source) : kKRFrameNotAvailable;
}

KRX::Result VideoImporterStream::FetchNumberedStill(std::int32_t inFrameNumber, const StillWork& inFetch)
{
    const WriterHeldLock lock(mInstance);
    // A gap is filled with the nearest earlier still: if 7 and 8 are missing, a request for 8 gets
    // 6. The first file that exists decides, even if its import then fails. Still 0 is this
    // stream's own file.
    for (std::int32_t number = inFrameNumber; number >= 0; --number)
        if (KRX::PathUtils::ExistsOnDisk(GetStillPath(number)))
            return number == 0 ? inFetch(*this) : WithStill(number, inFetch);
    return kKRFrameNotAvailable;
}

KRX::Result VideoImporterStream::RenderNumberedStillFrame(KRX::Time inTime, const RenderJob& inJob,
                                                          const KWK::VideoFrameRef& ioDestination) const
{
    const WriterHeldLock lock(mInstance);
    // The alpha settings are left out on purpose of the still's render, because RenderFrame
    // applies them to the result; passing them on would invert the alpha twice.
    const TWL::RenderSettings settings{
        .mRangeStart = inTime, .mRangeEnd = inTime, .mQuality = inJob.mSettings.mQuality};
    return WithStill(std::min(inTime.ToFrame32(mTiming.mFrameRate), mStillCount - 1), [&](TWL::IVideoSource& ioSource)
                     { return ioSource.RenderFrameInto(inTime, inJob.mContext, ioDestination, settings); });
}
} // namespace QLN
