#include "platform/overlay/overlayplacement.h"

namespace Tr {

void PlaceOverlay(TTransShowImageVAlign vAlign, TTransShowImageHAlign hAlign,
                  const TOverlayRect& r, int w, int h, int offsetX, int offsetY, int* x, int* y)
{
    int px = 0;
    switch (hAlign) {
    case sihLeft: px = r.left; break;
    case sihCenter: px = r.left + (r.right - r.left) / 2 - w / 2; break;
    case sihRight: px = r.right - w; break;
    default: px = 0; break;
    }
    int py = 0;
    switch (vAlign) {
    case sivTop: py = r.top; break;
    case sivCenter: py = r.top + (r.bottom - r.top) / 2 - h / 2; break;
    case sivBottom: py = r.bottom - h; break;
    default: py = 0; break;
    }
    if (x != nullptr)
        *x = px + offsetX;
    if (y != nullptr)
        *y = py + offsetY;
}

}  // namespace Tr
