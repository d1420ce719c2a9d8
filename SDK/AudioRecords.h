/// The records with which audio is read.
#pragma once

#include "SDKTypes.h"

enum
{
    kAudioReadContinue = -1, ///< As a first frame: go on from where the last read ended.
};

/// What the three audio selectors carry. A read fills mFrameCount frames of every channel, with silence past the end
/// of the audio.
///
/// A stream with kAudioFlagSequentialOnly is read from front to back, and from the start again after a failed read.
///
/// - kImportCallReadAudioRange reads from mFirstFrame on. A sequential stream without kAudioFlagSequentialReads gets
///   its reads this way too: mFirstFrame is zero in the first, and kAudioReadContinue in those that follow, which go
///   on from where the last one ended, also after a kImportCallSuspendFileHandle.
/// - kImportCallRewindAudioStream only goes back to the start: it fills nothing, and it doesn't move on. It comes with
///   the record of the kImportCallReadAudioStream that follows at once, whose mFirstFrame is zero, and the host doesn't
///   look at its answer.
/// - kImportCallReadAudioStream reads on from where the last one ended, or from the start after a rewind, and moves on
///   by mFrameCount frames. Its mFirstFrame is zero after a rewind, and kAudioReadContinue otherwise.
typedef struct AudioReadRecord
{
    int64_t mFirstFrame;
    int32_t mFrameCount;
    float* const* mChannels; ///< One array for each channel that the plug-in described. Full scale is 1.
    ImporterPrivateData mPrivateData;
    const void* mSettings;
} AudioReadRecord;
SDK_LAYOUT(AudioReadRecord, 24,
           SDK_AT(mFirstFrame, 0) && SDK_AT(mFrameCount, 8) && SDK_AT(mChannels, 12) && SDK_AT(mPrivateData, 16) &&
               SDK_AT(mSettings, 20));

/// kImportCallReadPeakData: the highest and the lowest sample of each stretch of audio, for drawing a waveform.
typedef struct PeakRequestRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    int64_t mFirstFrame;
    float mRate; ///< Points in a second.
    int32_t mPointCount;
    float* const* mMaxima; ///< One array of mPointCount values for each channel.
    float* const* mMinima;
} PeakRequestRecord;
SDK_LAYOUT(PeakRequestRecord, 32,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mFirstFrame, 8) && SDK_AT(mRate, 16) &&
               SDK_AT(mPointCount, 20) && SDK_AT(mMaxima, 24) && SDK_AT(mMinima, 28));
