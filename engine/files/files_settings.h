// The setting of the engine the file layer reads. It is made before start-up
// and, like the other settings made then, is not cleared by window creation.
#pragma once

// The no-archive setting: 1 makes SetFileAccessTable(null) install the plain
// set in place of the archive-aware one. 0 unless set.
int GetNoArchiveSetting();
void SetNoArchiveSetting(int value);
