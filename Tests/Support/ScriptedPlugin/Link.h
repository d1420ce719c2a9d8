#pragma once

#include "SDK/ImporterSDK.h"

#include <cstddef>
#include <cstdint>

namespace Testing
{
/// Ties one copy of the scripted library to its driver. The driver finds it in the copy's file by the mark and fills in
/// the rest there, so it never has to load the library itself: only the host does.
struct ScriptedPluginLink
{
    char mMark[32] = "Scripted plug-in's link";
    std::size_t mDriver = 0;
    void (*mLoaded)(std::size_t inDriver, PluginResource* outResource) = nullptr;
    std::int32_t (*mCalled)(std::size_t inDriver, std::int32_t inSelector, ImporterEntryContext* inContext,
                            void* ioParam1, void* ioParam2) = nullptr;
};
} // namespace Testing
