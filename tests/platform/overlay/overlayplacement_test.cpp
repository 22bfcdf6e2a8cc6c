// Where an image window goes: alignments and offsets against a 1440 x 900 screen and against
// a window elsewhere on it.

#include "platform/overlay/overlayplacement.h"

#include <gtest/gtest.h>

namespace Tr {
namespace {

TEST(PlaceOverlay, AlignsAndOffsetsAgainstTheReference)
{
    const TOverlayRect screen{0, 0, 1440, 900};
    const TOverlayRect window{100, 50, 501, 351};  // odd sizes: the halves truncate
    struct Row {
        TOverlayRect reference;
        int v, h;
        int w, hgt, offX, offY;
        int x, y;
    };
    const Row rows[] = {
        {screen, sivCenter, sihCenter, 200, 100, 0, 0, 620, 400},
        {screen, sivCenter, sihCenter, 200, 100, 10, -20, 630, 380},
        {screen, sivBottom, sihRight, 200, 100, 0, 0, 1240, 800},
        {screen, sivTop, sihLeft, 200, 100, 5, 7, 5, 7},
        {screen, sivCenter, sihCenter, 201, 101, 0, 0, 620, 400},
        {screen, 3, -1, 200, 100, 10, 20, 10, 20},  // no such alignment: 0, then the offset
        {window, sivTop, sihLeft, 20, 10, 0, 0, 100, 50},
        {window, sivCenter, sihCenter, 20, 10, 0, 0, 290, 195},
        {window, sivBottom, sihRight, 20, 10, 0, 0, 481, 341},
        {screen, sivCenter, sihCenter, 0, 0, 0, 0, 720, 450},  // nothing loaded
    };
    for (const Row& row : rows) {
        int x = -1, y = -1;
        PlaceOverlay(static_cast<TTransShowImageVAlign>(row.v),
                     static_cast<TTransShowImageHAlign>(row.h), row.reference, row.w, row.hgt,
                     row.offX, row.offY, &x, &y);
        EXPECT_EQ(x, row.x) << "v " << row.v << " h " << row.h << " w " << row.w;
        EXPECT_EQ(y, row.y) << "v " << row.v << " h " << row.h << " w " << row.w;
    }
}

}  // namespace
}  // namespace Tr
