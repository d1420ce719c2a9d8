#pragma once

#include "Tarnwell/MediaInfo.h"

#include <optional>

namespace QLN
{
/// The units in which a plug-in is told of a range: those of the medium's video, else the sample frames of its audio.
class TrimTimeBase
{
public:
    struct Range
    {
        std::int32_t mInPoint = 0;
        std::int32_t mDuration = 0;
    };

    /// Nothing for an importer without streams.
    static std::optional<TrimTimeBase> Of(const TWL::IMediaInfo& inImporter);

    KRX::FrameRate GetRate() const { return mRate; }

    /// The whole frames of both; nothing if either is negative, or is too much for a record's field.
    std::optional<Range> ToUnits(KRX::Time inInPoint, KRX::Time inDuration) const;

    /// The whole frames among that many units.
    KRX::Time ToTime(std::int32_t inUnits) const;

    /// Fills the four fields that the records of size estimates, trim queries and trims have in common.
    template <class Record>
    void Fill(Record& ioRecord, Range inRange) const
    {
        ioRecord.mInPoint = inRange.mInPoint;
        ioRecord.mDuration = inRange.mDuration;
        ioRecord.mScale = mScale;
        ioRecord.mSampleSize = mSampleSize;
    }

private:
    KRX::FrameRate mRate;
    std::int32_t mUnitsPerFrame = 1;
    std::int32_t mScale = 0;
    std::int32_t mSampleSize = 0;
};
} // namespace QLN
