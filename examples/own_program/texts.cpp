// The texts the program hands to the engine, which reads Shift-JIS: this file
// is compiled with Shift-JIS narrow literals (telva_shift_jis_sources in
// CMakeLists.txt), so "箱" is two bytes here, three in UTF-8.
#include "texts.h"

static_assert(sizeof("箱") == 3, "narrow literals are not Shift-JIS");

const char kCaption[] = "箱";
const char kBoxText[] = "箱を描きました";
