/*
 * Allocates an empty drawing object, or returns null when memory runs out.
 */
#include "platform/draw/draw.h"

#include <new>

struct KQDrawObject {
  int unused = 0;
};

KQDrawObject* CreateDraw() { return new (std::nothrow) KQDrawObject; }

void ReleaseDraw(KQDrawObject* draw) { delete draw; }
