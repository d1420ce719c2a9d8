/*
 * Prints the waveform of a file's audio as text. DrawWaveform imports the file, waits until its
 * audio is conformed, and has the whole duration drawn as the wanted number of points, which Print
 * then writes line by line.
 */
#include "ConformProgress.h"
#include "Library.h"
#include "Report.h"

#include "Sonwright/AudioWaveform.h"

#include <iostream>

namespace Host
{
namespace
{
SNW::WaveformChannels DrawWaveform(std::string_view inFile, std::uint32_t inPointCount)
{
    const auto source = GetAudioSource(Import(inFile), kProject.mAudioRate);
    const KRX::Time duration = source.Query<KWK::ISource>()->GetDuration();
    if (duration == KRX::kTime_Zero)
        throw FileError(kKRWaveformPastEnd, "has no samples");

    const ConformProgress progress;
    // A source that is already complete is not started again, but the wait below is made either
    // way.
    if (!source->IsComplete(false))
        source->StartProcessing();
    progress.WaitFor(*source);

    const auto generator =
        source.Query<SNW::IAudioSource>()->CreateAudioWaveform().Query<SNW::IAudioWaveformGenerator>();
    const auto buffer = generator->CreateWaveformBuffer(inPointCount, 0);
    generator->RequestWaveform(KRX::kTime_Zero, duration, buffer);
    Check(buffer->WaitForRequests(), "can't be drawn");
    return buffer->GetChannelPoints();
}

void Print(const SNW::WaveformChannels& inChannels)
{
    for (std::size_t point = 0; point < inChannels.front().size(); ++point)
    {
        // Empty before the first channel and a space after it, so two channels give a line such as
        // "-3 5 -2 4".
        const char* separator = "";
        for (const auto& channel : inChannels)
            std::cout << std::exchange(separator, " ") << channel[point].mMin << ' ' << channel[point].mMax;
        std::cout << '\n';
    }
}
} // namespace

ExitStatus Waveform(Arguments& ioArguments)
{
    const auto operands = ioArguments.TakeOperands(2);
    const std::string_view file = operands[0];
    const auto pointCount =
        static_cast<std::uint32_t>(ParseNumber(operands[1], "POINTS", 1, SNW::IAudioWaveformGenerator::kMaxPointCount));

    // The operands are checked before this, outside Attempt, so bad usage reaches Run and starts
    // no library.
    const Library library;
    return Attempt(file, [&] { Print(DrawWaveform(file, pointCount)); });
}
} // namespace Host
