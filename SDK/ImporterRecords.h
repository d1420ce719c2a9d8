/// The records that the selectors carry. A field is the host's to fill unless its comment begins with "Out" (the
/// plug-in's) or "In and out".
///
/// Most records begin with the file's private data, and with its settings: the bytes that the editor stores with the
/// clip on the plug-in's behalf, or null when there are none.
#pragma once

#include "AtomRecords.h"
#include "AudioRecords.h"
#include "CopyRecords.h"
#include "FileRecords.h"
#include "MetadataRecords.h"
#include "ModuleRecords.h"
#include "VideoRecords.h"
