// Stand-in for fonts and text until they are built: there are no fonts, so
// making one and drawing fail (-1) and nothing has a width (0).
#include "engine/frame/neighbour_services.h"
#include "engine/frame/standin_trace.h"

int CreateFontToHandleBody(const char* face, int size, int thickness, int type, int charset, int edgeSize,
                           int slot, int check)
{
    StandinRecord("CreateFontToHandleBody(%s, %d, %d, %d, %d, %d, %d, %d)", face ? face : "null", size,
                  thickness, type, charset, edgeSize, slot, check);
    return -1;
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
    return 0;
}
