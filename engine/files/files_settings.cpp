/*
 * Stores the no-archive setting; changes wait for the next SetFileAccessTable(null).
 */
#include "engine/files/files_settings.h"

namespace {
int NoArchiveSetting = 0;
}

int GetNoArchiveSetting() { return NoArchiveSetting; }
void SetNoArchiveSetting(int value) { NoArchiveSetting = value; }
