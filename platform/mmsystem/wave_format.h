// The wave format record lives in platform/wave_format.h.
#pragma once

#include "platform/wave_format.h"
