#pragma once

#include "KRXFoundation/Guid.h"
#include "Tarnwell/MediaMetaData.h"
#include "XMP/Meta.h"

#include <atomic>

namespace QLN
{
/// All that a file importer knows of its file beyond the plug-in's streams. Its holder's lock guards it, and is the
/// last that an importer takes: no plug-in is called, and no instance is locked, under it.
struct FileImporterData
{
    KRX::String mFilePath;
    bool mIsNumberedStills = false; ///< The file was imported as the first frame of a sequence.

    KRX::Guid mDocumentID;
    KRX::Guid mContentStateID;
    KRX::Guid mMediaStateID; ///< As the last open or refresh found it.

    bool mHasAltTimecode = false;
    KRX::Time mStartTimecode;
    KRX::Time mAltTimecode;
    KRX::String mTapeName;
    KRX::String mAltTapeName;
    KRX::String mLogComment;
    bool mIsDropFrame = false;

    KWK::FieldOrder mFieldOrder = KWK::FieldOrder::kUnknown;                  ///< As the XMP gives it.
    KWK::PixelAspectRatio mPixelAspectRatio = KWK::kPixelAspectRatio_Unknown; ///< As the XMP gives it.
    std::vector<TWL::TimeRange> mTimeRanges;                                  ///< As the plug-in's atom lists them.

    XMP::Meta mXMPMeta = XMP::Meta::Create(); ///< The working copy: as last read, with the changes made since.
    bool mPreviewRenderOriginalHadNoAlpha = false;
    bool mIsMetadataWritable = false;

    /// Raised, maybe later, if the newest write of the working copy fails. Null if there was none since it was read.
    std::shared_ptr<std::atomic<bool>> mHasWriteFailed;
};
} // namespace QLN
