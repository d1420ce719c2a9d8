/*
 * Passes questions and drawing orders for rolling or crawling titles on to the plug-in. Both
 * methods fill a record, call the plug-in and turn its answer into a result, where anything but
 * kImportResultOk becomes kKRUnsupported.
 */
#include "Src/Importer/VideoImporterStream.h"

#include "Pixmere/RastelConversions.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "SDK/VideoRecords.h"

#include <bitset>

namespace QLN
{
KRX::Result VideoImporterStream::GetRollCrawlInfo(const KWK::BinaryData& inContext, TWL::RollCrawlInfo& outInfo)
{
    if (!IsRollCrawl())
        return kKRUnsupported;

    RollCrawlInfoRecord record{};
    record.mPrivateData = mInstance->GetPrivateData();
    record.mContext = KWK::BytesOrNull(inContext);
    if (CallPlugin(inContext, kImportCallQueryRollCrawl, &record) != kImportResultOk)
        return kKRUnsupported;

    // The editor takes the flags in another order than the record's.
    const std::bitset<4> bits(record.mFlags);
    // Flags of 10, which is binary 1010, have bits 1 and 3 set and give {false, true, true,
    // false}. Bits above the lowest four are dropped.
    outInfo.mFlags = {bits[0], bits[3], bits[1], bits[2]};
    outInfo.mValues = {record.mValue0, record.mValue1, record.mValue2, record.mValue3, record.mValue4};
    return kKRSuccess;
}

KRX::Result VideoImporterStream::RenderRollCrawlPage(const KWK::BinaryData& inContext,
                                                     const KWK::VideoFrameRef& ioDestination, std::int32_t inPage)
{
    RollCrawlPageRecord record{};
    record.mPrivateData = mInstance->GetPrivateData();
    record.mContext = KWK::BytesOrNull(inContext);
    record.mPage = inPage;
    record.mWidth = ioDestination->GetBounds().GetWidth();
    record.mHeight = ioDestination->GetBounds().GetHeight();
    // The plug-in writes straight into the destination, which must therefore offer both its layout
    // and its pixel memory.
    record.mRowBytes = ioDestination.Query<PXM::IFramePixelLayout>()->GetRowBytes();
    record.mPixels = ioDestination.Query<PXM::IFramePixelMemory>()->GetWriteablePixels();
    record.mPixelFormat = PXM::TWLToSDKPixelFormat(ioDestination->GetPixelFormat());
    if (record.mPixels == nullptr)
        return kKROutOfMemory;
    // The new pixels haven't been corrected yet. With an old flag left on, NeedsAlphaCorrection
    // would pass them over.
    ioDestination->SetAlphaCorrected(false);
    return CallPlugin(inContext, kImportCallDrawRollCrawlPage, &record) == kImportResultOk ? kKRSuccess
                                                                                           : kKRUnsupported;
}
} // namespace QLN
