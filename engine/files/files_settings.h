// The settings of the engine the file layer reads.
#pragma once

// The no-archive setting (kept with the settings made before start-up): 1
// installs the plain set in place of the archive-aware one.
int GetNoArchiveSetting();
