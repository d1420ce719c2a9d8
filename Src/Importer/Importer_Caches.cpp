/*
 * Gives access to two kinds of frame cache: raw frames lie in one cache of the importer under a
 * plain key, while finished frames lie in the video stream that belongs to the file stream. A miss
 * is reported as kKRNotInCache.
 */
#include "QLN/Inc/Importer/Importer.h"

#include "Pixmere/FrameMemory.h"
#include "Src/Importer/RawDataCache.h"
#include "Src/Importer/VideoImporterStream.h"

namespace QLN
{
KRX::Result Importer::AddRawFrameToCache(const KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess>& inFrame,
                                         std::int32_t inKey)
{
    mRawDataCache->Add(inKey, inFrame);
    return kKRSuccess;
}

KRX::Result Importer::GetRawFrameFromCache(KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess>& outFrame,
                                           std::int32_t inKey)
{
    // Looked up into a local first, so that a miss leaves outFrame untouched.
    auto frame = mRawDataCache->Find(inKey);
    if (!frame)
        return kKRNotInCache;
    outFrame = std::move(frame);
    return kKRSuccess;
}

void Importer::ClearRawDataCache()
{
    mRawDataCache->Clear();
}

KRX::Result Importer::AddFrameToCache(const KWK::VideoFrameRef& inFrame, std::uint32_t inFileStream,
                                      std::int32_t inFrameNumber)
{
    // A file stream without video has nowhere to keep frames, so adding one also answers
    // kKRNotInCache.
    const auto stream = GetVideoStreamOf(inFileStream);
    return stream ? stream->AddFrameToCache(inFrame, static_cast<std::uint32_t>(inFrameNumber)) : kKRNotInCache;
}

KRX::Result Importer::GetFrameFromCache(KWK::VideoFrameRef& outFrame, std::uint32_t inFileStream,
                                        std::int32_t inFrameNumber, const std::vector<TWL::FrameFormat>& inFormats)
{
    const auto stream = GetVideoStreamOf(inFileStream);
    return stream ? stream->GetFrameFromCache(outFrame, static_cast<std::uint32_t>(inFrameNumber), inFormats)
                  : kKRNotInCache;
}
} // namespace QLN
