// The program's texts for the engine, in Shift-JIS (texts.cpp).
#pragma once

extern const char kCaption[];
extern const char kBoxText[];
