#include "Link.h"

SDK_EXPORT PluginResource xResource_IMPT_1000;
PluginResource xResource_IMPT_1000;

namespace
{
// Volatile, because the file's bytes are changed after it is compiled.
constinit volatile Testing::ScriptedPluginLink sLink;

[[gnu::constructor]] void TellDriver()
{
    if (sLink.mLoaded != nullptr)
        sLink.mLoaded(sLink.mDriver, &xResource_IMPT_1000);
}
} // namespace

SDK_EXPORT std::int32_t xImportEntry(std::int32_t inSelector, ImporterEntryContext* inContext, void* ioParam1,
                                     void* ioParam2)
{
    return sLink.mCalled(sLink.mDriver, inSelector, inContext, ioParam1, ioParam2);
}
