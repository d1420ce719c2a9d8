#pragma once

#include "SDK/ImporterSDK.h"
#include "SoundFile.h"

/// A trimmed copy has the source's format and exactly the samples of the range, as far as the source goes. So only
/// lossless files are trimmed: others, like an empty range, throw a Failure with kImportResultCannotTrim.
namespace Examples
{
void ValidateTrim(const SoundFile& inSource, TrimRangeRecord& ioRange);
void EstimateSize(const SoundFile& inSource, SizeRecord& ioSize);

/// The copy takes the destination's place only when it is whole, and never the source's.
void WriteTrimmedCopy(SoundFile& ioSource, const TrimFileRecord& inTrim);
} // namespace Examples
