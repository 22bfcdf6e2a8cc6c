#pragma once

namespace Tr {

/** How an image window is placed against its reference rectangle. */
enum TTransShowImageVAlign : int { sivTop = 0, sivCenter = 1, sivBottom = 2 };
enum TTransShowImageHAlign : int { sihLeft = 0, sihCenter = 1, sihRight = 2 };
/** What it is placed against: the front window (the screen when there is none), or the
    main screen. */
enum TTransShowImageRelativeTo : int { sirFrontWindow = 0, sirScreen = 1 };

/** A rectangle in screen pixels, right and bottom exclusive. */
struct TOverlayRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

/** The top left corner of a w x h image aligned in the reference rectangle, offsets added:
    left/top, centred (halves truncated toward zero) or right/bottom; an alignment outside
    0 .. 2 puts that coordinate at 0 (before the offset). Any thread. */
void PlaceOverlay(TTransShowImageVAlign vAlign, TTransShowImageHAlign hAlign,
                  const TOverlayRect& reference, int w, int h, int offsetX, int offsetY, int* x,
                  int* y);

}  // namespace Tr
