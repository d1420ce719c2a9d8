#pragma once

#include "SDK/ImporterSDK.h"

#include <cstddef>
#include <cstdint>

namespace Testing
{
/// What the library's start-up code does, in every process that loads it.
enum class StartAction : std::int32_t
{
    kFinish,
    kExit,      ///< exit with the value
    kQuickExit, ///< _exit with the value
    kAbort,
    kFault,
    kNeverFinish,
    kUseClockAndLoader, ///< Reads the local time and loads and unloads a system library, then finishes.
    kForkAndExit,  ///< Leaves a child that never ends, with all of the process's descriptors, and exits with the value.
    kWriteAndExit, ///< Writes "started" and a newline to descriptor 3, and exits with the value.
    kReplaceAndFinish, ///< Outside the driver's process, renames over its file a copy that exits with the value.
};

/// Ties one copy of the scripted library to its driver. The driver finds it in the copy's file by the mark and fills in
/// the rest there, so it never has to load the library itself: only the host does. In any other process than the
/// driver's, the library calls no driver, and appends a line to the file beside it named like it with ".trials" added:
/// its process number, and how many descriptors and environment variables it has.
struct ScriptedPluginLink
{
    char mMark[32] = "Scripted plug-in's link";
    std::int32_t mDriverProcess = 0;
    StartAction mStartAction = StartAction::kFinish;
    std::int32_t mStartValue = 0;
    std::size_t mDriver = 0;
    void (*mLoaded)(std::size_t inDriver, PluginResource* outResource) = nullptr;
    std::int32_t (*mCalled)(std::size_t inDriver, std::int32_t inSelector, ImporterEntryContext* inContext,
                            void* ioParam1, void* ioParam2) = nullptr;
};
} // namespace Testing
