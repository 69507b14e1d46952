#pragma once
// The mapping from a pixel of a flat view to a pixel of an equirectangular picture.
#include "Spherion/VRDrawContext.h"

namespace SPX {

class ViewProjection {
public:
    ViewProjection(const VRDrawContext& context, int viewWidth, int viewHeight, int pictureWidth, int pictureHeight);

    // The picture pixel seen at view pixel (x, y); false where the picture has no content.
    bool Map(int x, int y, int& pictureX, int& pictureY) const;

private:
    double rotation_[3][3];
    double tanX_, tanY_;
    int viewWidth_, viewHeight_, pictureWidth_, pictureHeight_;
    bool hemisphere_;
};

} // namespace SPX
