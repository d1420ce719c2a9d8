#pragma once

#include "QLN/Inc/Importer/ImporterFactory.h"

namespace QLN
{
/// The factory, built if there is none. [any thread]
KRX::InterfaceRef<ImporterFactory> GetImporterFactorySingleton();
} // namespace QLN
