// The text-drawing layer. Codecs may hold a drawing object (for text burnt into frames); this layer
// draws nothing, and ReleaseDraw frees what CreateDraw made.
#pragma once

struct KQDrawObject;

KQDrawObject* CreateDraw();
// Frees the object; null is allowed.
void ReleaseDraw(KQDrawObject* draw);
