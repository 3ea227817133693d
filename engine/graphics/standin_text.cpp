// Stand-in for fonts and text until they are built: there are no fonts, so
// making one and drawing fail (-1) and nothing has a width (0).
#include "engine/ddraw/screen_neighbours.h"
#include "engine/frame/standin_trace.h"

int CreateFontToHandleBody(const char* face, int size, int thickness, int type, int charset, int edgeSize,
                           int slot, int check)
{
    StandinRecord("CreateFontToHandleBody(%s, %d, %d, %d, %d, %d, %d, %d)", face ? face : "null", size,
                  thickness, type, charset, edgeSize, slot, check);
    return StandinResult("CreateFontToHandleBody", -1);
}

int PutStringWithFontBody(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical)
{
    StandinRecord("PutStringWithFontBody(%d, %d, %s, %d, %d, %d, %d)", x, y, text ? text : "null", colour, font,
                  edgeColour, vertical);
    return -1;
}

int MeasureTextWidthBody(const char* text, int length, int font, int vertical)
{
    StandinRecord("MeasureTextWidthBody(%s, %d, %d, %d)", text ? text : "null", length, font, vertical);
    return StandinResult("MeasureTextWidthBody", 0);
}

namespace {
// The flag registered for the one font a test may make (by setting the
// result of CreateFontToHandleBody).
int* g_fontDeleteFlag = nullptr;
int g_flaggedFont = -1;
}  // namespace

int DeleteFontHandle(int font)
{
    StandinRecord("DeleteFontHandle(%d)", font);
    if (font == g_flaggedFont && g_fontDeleteFlag != nullptr) {
        *g_fontDeleteFlag = 1;
        g_fontDeleteFlag = nullptr;
        g_flaggedFont = -1;
    }
    return StandinResult("DeleteFontHandle", -1);
}

int RegisterFontDeleteFlag(int font, int* flag)
{
    StandinRecord("RegisterFontDeleteFlag(%d)", font);
    if (font < 0 || flag == nullptr) {
        return -1;
    }
    g_fontDeleteFlag = flag;
    g_flaggedFont = font;
    *flag = 0;
    return 0;
}

int ReadDefaultFontHandle()
{
    return -1;
}

int IsFontHandleValid(int)
{
    return 0;
}

int GetFontHandleInfo(int, char* face, int* size, int* thickness)
{
    if (face != nullptr) face[0] = '\0';
    if (size != nullptr) *size = 0;
    if (thickness != nullptr) *thickness = 0;
    return -1;
}

int SetDefaultFontSize(const char* face, int size, int thickness)
{
    StandinRecord("SetDefaultFontSize(%s, %d, %d)", face ? face : "null", size, thickness);
    return 0;
}
