/*
 * Turns messages from the conform station into a progress display, and waits for a source to be
 * finished. WaitFor pumps the main thread's messages, HandleMessage picks out those about starting
 * and progress, and Show draws them. On a terminal each bar replaces the one before it on the same
 * line.
 */
#include "ConformProgress.h"

#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "KRXMessaging/MainThread.h"
#include "QLN/Inc/AudioMessages.h"
#include "QLN/Inc/Stations.h"

#include <iostream>

#include <unistd.h>

namespace Host
{
namespace
{
constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kNameWidth = 36; ///< The line of a bar must not wrap, or it can't be erased.
constexpr float kPercent = 100;
} // namespace

// mOnTerminal is declared before the subscription and so is set first, as handling a message
// depends on it.
ConformProgress::ConformProgress()
    : mOnTerminal(isatty(STDERR_FILENO) != 0), mSubscription(QLN::kConformedAudioStation, *this)
{
}

KRX::Result ConformProgress::WaitFor(const SNW::IAudioSourceFile& inSource) const
{
    // The hour is no limit: when it runs out, the wait starts again.
    while (!KRX::MainThread::PumpUntil([&] { return inSource.IsComplete(false); }, std::chrono::hours(1)))
    {
    }
    // Messages may still be queued when the source is complete. Delivering them first keeps a late
    // one from drawing a bar after the last erasure.
    KRX::MainThread::Pump();
    EraseBar();
    return inSource.GetLastResult();
}

void ConformProgress::HandleMessage(const KRX::Message& inMessage)
{
    if (const auto* const started = inMessage.As<QLN::AudioConformationStarted>())
        Show(started->mName, 0);
    else if (const auto* const progress = inMessage.As<QLN::AudioConformationProgress>())
        Show(progress->mName, progress->mProgress);
}

void ConformProgress::Show(const KRX::String& inName, float inProgress) const
{
    const KRX::String name = KRX::PathUtils::GetDisplayStringFromPath(inName);
    const std::string percent = std::to_string(static_cast<int>(inProgress * kPercent)) + '%';
    if (!mOnTerminal)
    {
        std::cerr << "Conforming " + KRX::StringUtils::ToMultiByte(name) + ": " + percent + '\n';
        return;
    }

    // A progress of 0.5 gives 15 '#' and then 15 '-'.
    std::string bar(static_cast<std::size_t>(inProgress * kBarWidth), '#');
    bar.resize(kBarWidth, '-');
    EraseBar();
    std::cerr << '[' + bar + "] " + percent + ' ' + KRX::StringUtils::ToMultiByte(name.substr(0, kNameWidth));
}

void ConformProgress::EraseBar() const
{
    if (mOnTerminal)
        std::cerr << "\r\033[K";
}
} // namespace Host
