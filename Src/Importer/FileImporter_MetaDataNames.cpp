/*
 * Defines the XMP names under which the importer reads and writes a file's metadata. The reading
 * and writing methods build their property paths from the same constants, so a value written by
 * one is found by the other. The texts end up inside media files: with one changed, properties
 * already stored under the old name would read as absent.
 */
#include "QLN/Inc/Importer/FileImporter.h"

#include "XMP/Document.h"

namespace QLN
{
const char* const FileImporter::kXMP_NS_DM_Prefix = "xmpDM";
const char* const FileImporter::kXMP_NS_XMP_Prefix = "stDim";
const char* const FileImporter::kXMP_NS_DC_Prefix = "dc";

// Description and title are looked up in the Dublin Core schema, through GetDefaultText, and the
// date is written in the basic XMP schema; the names alone don't say which.
const char* const FileImporter::kDescription = "description";
const char* const FileImporter::kTitle = "title";
const char* const FileImporter::kCreateDate = "CreateDate";

const char* const FileImporter::kVideoFrameSize = "videoFrameSize";
const char* const FileImporter::kVideoFrameRate = "videoFrameRate";
const char* const FileImporter::kVideoPixelDepth = "videoPixelDepth";
const char* const FileImporter::kVideoCompressor = "videoCompressor";
const char* const FileImporter::kPixelAspectRatio = "videoPixelAspectRatio";
const char* const FileImporter::kVideoFieldOrder = "videoFieldOrder";
const char* const FileImporter::kVideoAlphaMode = "videoAlphaMode";
const char* const FileImporter::kAudioSampleRate = "audioSampleRate";
const char* const FileImporter::kAudioSampleType = "audioSampleType";
const char* const FileImporter::kAudioChannelType = "audioChannelType";
const char* const FileImporter::kAudioCompressor = "audioCompressor";
const char* const FileImporter::kStartTimecode = "startTimecode";
const char* const FileImporter::kStartTimeScale = "startTimeScale";
const char* const FileImporter::kStartTimeSampleSize = "startTimeSampleSize";
const char* const FileImporter::kAltTimecode = "altTimecode";
const char* const FileImporter::kTapeName = "tapeName";
const char* const FileImporter::kAltTapeName = "altTapeName";
const char* const FileImporter::kLogComment = "logComment";
const char* const FileImporter::kShotName = "shotName";
const char* const FileImporter::kShotDate = "shotDate";
const char* const FileImporter::kScene = "scene";
const char* const FileImporter::kComment = "comment";
const char* const FileImporter::kClient = "client";
const char* const FileImporter::kGood = "good";
const char* const FileImporter::kPreviewRenderOriginalHadNoAlpha = "previewRenderOriginalHadNoAlpha";

// Fields within a timecode property rather than properties of their own: the text of the start
// timecode is at startTimecode, field timeValue.
const char* const FileImporter::kTimeValue = "timeValue";
const char* const FileImporter::kTimeFormat = "timeFormat";

const char* const FileImporter::kXMPPartID_Metadata = XMP::kPartMetadata;
const char* const FileImporter::kXMPPartID_Content = XMP::kPartContent;
} // namespace QLN
