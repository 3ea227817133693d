// Graphs from pictures: a graph of a picture read through the loader chain,
// a picture divided into a grid of cell graphs that share its pixels, graphs
// derived from a rectangle of another graph, and the transfers of a picture
// into a graph. A graph made from a file keeps its name and the current
// directory so that it can be read again after its surfaces were lost.
//
// Everything runs under the engine lock; loading waits while the
// application is inactive, which pumps messages.
#pragma once

#include "engine/soft/graph_image.h"
#include "platform/types.h"

// A graph of the picture in the file (its "_a" alpha image beside it, when
// there is one), or -1.
int LoadGraphFromFileBody(const char* name);
int LoadGraphCore(const char* name, int textureAllowed);

// Reads the file and fills handles with up to count cells of cellWidth x
// cellHeight pixels, at most across per row and down rows, row by row from
// the left-top cell. 0, or -1 with no cell and no whole graph left and the
// array as it was.
int LoadDivGraphFromFileBody(const char* name, int count, int across, int down, int cellWidth, int cellHeight,
                             int* handles);
int LoadDivGraphCore(const char* name, int count, int across, int down, int cellWidth, int cellHeight, int* handles,
                     int textureAllowed);
// The division of a picture already read; made (may be null) receives the
// number of cells written to handles.
int CreateDivGraphFromGraphImage(GraphImage* image, GraphImage* alpha, int count, int across, int down, int cellWidth,
                                 int cellHeight, int* handles, int textureAllowed, int* made = nullptr);

// A graph of the picture's size and flags holding its pixels, or -1.
int BuildGraphFromImage(GraphImage* image, GraphImage* alpha, int textureAllowed);
// The same graph without its pixels, or -1 (also for an alpha image of
// another size).
int MakeGraphForImage(const GraphImage* image, const GraphImage* alpha, int textureAllowed);

// A graph of the rectangle (x, y, width, height) of parent, clipped to the
// parent and sharing its pixels, or -1. The rectangle must start inside the
// parent and be at least one pixel wide and high.
int DeriveGraph(int x, int y, int width, int height, int parent);

// Copies the picture, from its pixel (x, y) on, into the whole graph and
// remembers (x, y) as the graph's place in it.
int BltImageToGraph(const GraphImage* image, const GraphImage* alpha, const char* name, int x, int y, int handle);
// Copies rect of the picture to (x, y) of the graph.
int BltImageRectToGraph(const GraphImage* image, const GraphImage* alpha, const char* name, const RECT* rect, int x,
                        int y, int handle);

// The file the graph is read again from (none: an empty name), with the
// current directory. 0, -1 for a bad handle or a name too long to keep.
int SetGraphFileName(int handle, const char* name);
