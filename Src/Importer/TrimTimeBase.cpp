/*
 * Converts between times and the whole-number units that a plug-in's records count in. Of takes
 * the rate and scale from the first video stream, or from the first audio stream when there is
 * none; ToUnits and ToTime then go by way of whole frames at that rate.
 */
#include "Src/Importer/TrimTimeBase.h"

#include "Socketry/SDKConversions.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Src/Importer/VideoImporterStream.h"

#include <algorithm>

namespace QLN
{
namespace
{
constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int32_t>::max();
}

std::optional<TrimTimeBase> TrimTimeBase::Of(const TWL::IMediaInfo& inImporter)
{
    TrimTimeBase base;
    if (const auto video = inImporter.GetStream(TWL::kMediaType_Video, 0).Query<VideoImporterStream>())
    {
        base.mRate = video->GetStreamFrameRate();
        base.mSampleSize = video->GetSampleSize();
        base.mUnitsPerFrame = std::max(base.mSampleSize, 1); // A still may have no time base.
        // At 30000/1001 with 1001 units per frame this is 30000 * 1001 / 1001 = 30000, worked out
        // in 64 bits.
        const std::int64_t scale =
            std::int64_t{base.mRate.GetNumerator()} * base.mUnitsPerFrame / base.mRate.GetDenominator();
        base.mScale = static_cast<std::int32_t>(std::min(scale, kMaxUnits));
        return base;
    }
    if (const auto audio = inImporter.GetStream(TWL::kMediaType_Audio, 0).Query<SNW::IAudioSource>())
    {
        base.mRate = audio->GetFrameRate();
        const TDB_TimeRecord record = ConvertFrameRateToTDB(base.mRate);
        base.mScale = record.mScale;
        base.mSampleSize = record.mSampleSize;
        return base;
    }
    return std::nullopt;
}

std::optional<TrimTimeBase::Range> TrimTimeBase::ToUnits(KRX::Time inInPoint, KRX::Time inDuration) const
{
    const std::int64_t first = inInPoint.ToFrame64(mRate);
    const std::int64_t count = inDuration.ToFrame64(mRate);
    // Dividing the limit keeps both products below within 32 bits: at 1001 units per frame,
    // 2145338 frames still fit.
    if (std::min(first, count) < 0 || std::max(first, count) > kMaxUnits / mUnitsPerFrame)
        return std::nullopt;
    return Range{static_cast<std::int32_t>(first * mUnitsPerFrame), static_cast<std::int32_t>(count * mUnitsPerFrame)};
}

KRX::Time TrimTimeBase::ToTime(std::int32_t inUnits) const
{
    // The division drops a partial frame: 2500 units at 1001 each give 2 frames.
    return KRX::Time::FromFrames(inUnits / mUnitsPerFrame, mRate);
}
} // namespace QLN
