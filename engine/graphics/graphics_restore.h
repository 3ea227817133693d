// The restore of the graphics system after a device loss. The full restore
// tears the DirectDraw and Direct3D sides down and builds them again, makes
// the fonts again in their own slots, marks every graph for reload and calls
// the restore callback, which by default reads every graph made from a file
// again from the name and folder kept in its record. The light restore, run
// when the application is active again, only brings lost stores back (their
// pixels stay lost).
//
// Everything runs under the engine lock, from the main window's procedure.
#pragma once

int RestoreGraphicsSystem();
int MarkGraphsForReload();
// The default restore callback; the result of setting the current folder
// back.
int ReloadGraphsFromFiles();
int HasRestoreCallback();
int RestoreAllGraphSurfaces();
int RestoreGraphSurface(int handle);
