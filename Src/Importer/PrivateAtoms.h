#pragma once

#include "SDK/AtomRecords.h"

struct PluginLoggingInfoRecord;

namespace QLN
{
/// Whether each of the record's texts ends within its field, and holds no control character.
bool IsValidTimeInfoRecord(const PluginLoggingInfoRecord& inRecord);
} // namespace QLN
