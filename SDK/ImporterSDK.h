/// All that an importer plug-in needs. The headers are C11 and C++ alike, and there is nothing to link.
///
/// A plug-in is a shared library with one resource and one function:
///
///     SDK_IMPORTER_RESOURCE(SDK_FOURCC('D', 'e', 'm', 'o'));
///
///     SDK_EXPORT int32_t xImportEntry(int32_t inSelector, ImporterEntryContext* inContext, void* ioParam1,
///                                     void* ioParam2)
///     {
///         switch (inSelector) { ... }
///         return kImportResultUnsupported;
///     }
///
/// Records, and all that they point to, belong to the host and are valid during the call only. Paths and SDKChar16
/// texts are UTF-16, 8-bit texts are UTF-8, and all of them end with a NUL. Reserved fields are zero.
#pragma once

#include "ImporterProtocol.h"
#include "ImporterRecords.h"
#include "ImporterSuites.h"
#include "NativePath.h"
#include "Rastel.h"
