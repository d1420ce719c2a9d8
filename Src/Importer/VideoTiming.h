#pragma once

#include "KRXFoundation/Time.h"
#include "SDK/FileRecords.h"
#include "Socketry/SDKConversions.h"

namespace QLN
{
/// Zero for a still.
inline KRX::FrameRate ReadVideoRate(const FileInfoRecord& inRecord)
{
    return inRecord.mIsStill != 0 ? KRX::kFrameRate_Zero
                                  : ConvertTDBToFrameRate({0, inRecord.mTimeScale, inRecord.mSampleSize});
}

/// How long a file stream's pictures last, in whole frames, and so its sound too.
inline KRX::Time ReadVideoDuration(const FileInfoRecord& inRecord)
{
    // Twelve hours stand for "as long as it is wanted".
    constexpr KRX::Time kSingleStillDuration{43'200.0};
    if (inRecord.mIsStill != 0 || inRecord.mDurationKind == kDurationKindNone)
        return kSingleStillDuration;
    const std::int32_t frames = inRecord.mSampleSize > 0 ? inRecord.mDuration / inRecord.mSampleSize : 0;
    return KRX::Time::FromFrames(frames, ReadVideoRate(inRecord));
}
} // namespace QLN
