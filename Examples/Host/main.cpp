// A small host application: loads the library and prints what it reports.
#include "Vistrel/Vistrel.h"

#include <cstdio>

int main()
{
    const qivcore::geom::RectT<int> frame(0, 0, 1920, 1080);
    const qivcore::geom::RectT<int> view(0, 0, 1000, 1000);
    const auto fit = VTL::CalculateViewportRect(frame, qivmediatypes::PixelAspectRatio(1, 1), view, VTL::kUnityView);
    std::printf("Vistrel: a 1920x1080 frame in a 1000x1000 view is drawn at {%d, %d, %d, %d}\n", fit.left, fit.top,
                fit.width, fit.height);
    return 0;
}
