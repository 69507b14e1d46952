/*
 * Turns a pixel of a flat view into the matching pixel of an equirectangular picture. The
 * constructor does the work that is constant for a view, leaving the half-extents of an image
 * plane at distance 1 and one rotation matrix. Map then builds a ray through the pixel, rotates it
 * and converts its longitude and latitude to picture coordinates.
 */
#include "ViewProjection.h"

#include <algorithm>
#include <cmath>

namespace SPX {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Radians(double degrees) { return degrees * kPi / 180.0; }

void Multiply(const double a[3][3], const double b[3][3], double out[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

} // namespace

ViewProjection::ViewProjection(const VRDrawContext& context, int viewWidth, int viewHeight, int pictureWidth,
                               int pictureHeight)
    : viewWidth_(viewWidth),
      viewHeight_(viewHeight),
      pictureWidth_(pictureWidth),
      pictureHeight_(pictureHeight),
      hemisphere_(context.coverage == VRDrawContext::Coverage::Hemisphere180)
{
    // The clamp keeps the half angle below 90 degrees, where the tangent has no finite value, and
    // above 0, where the view would collapse to a point.
    const double fov = Radians(std::clamp(context.horizontalFieldOfView, 1.0f, 179.0f));
    tanX_ = std::tan(fov / 2);
    // Scaling by the aspect ratio keeps pixels square: 90 degrees at 1920 x 1080 gives tanX_ 1 and
    // tanY_ 0.5625.
    tanY_ = tanX_ * viewHeight / std::max(viewWidth, 1);
    // Camera axes: x right, y up, z forward. Roll about z, then pitch about x, then yaw about y.
    const double r = Radians(context.roll), p = Radians(context.pitch), y = Radians(context.yaw);
    const double roll[3][3] = {{std::cos(r), -std::sin(r), 0}, {std::sin(r), std::cos(r), 0}, {0, 0, 1}};
    const double pitch[3][3] = {{1, 0, 0}, {0, std::cos(p), std::sin(p)}, {0, -std::sin(p), std::cos(p)}};
    const double yaw[3][3] = {{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}};
    double pitchRoll[3][3];
    Multiply(pitch, roll, pitchRoll);
    // The rightmost factor acts on the ray first. Positive pitch turns the forward ray up and
    // positive yaw turns it right.
    Multiply(yaw, pitchRoll, rotation_);
}

bool ViewProjection::Map(int x, int y, int& pictureX, int& pictureY) const
{
    // Adding 0.5 aims at the pixel's centre: with width 4 and tanX_ 1, x = 0 gives -0.75 and x = 3
    // gives 0.75. The vertical formula is mirrored because rows grow downwards while the y axis
    // points up.
    const double cx = (2.0 * (x + 0.5) / viewWidth_ - 1.0) * tanX_;
    const double cy = (1.0 - 2.0 * (y + 0.5) / viewHeight_) * tanY_;
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = rotation_[i][0] * cx + rotation_[i][1] * cy + rotation_[i][2];
    const double longitude = std::atan2(d[0], d[2]);
    // Both angles come from ratios, so the ray needs no normalising.
    const double latitude = std::atan2(d[1], std::hypot(d[0], d[2]));
    const double span = hemisphere_ ? kPi : 2 * kPi;
    if (hemisphere_ && std::fabs(longitude) > kPi / 2)
        return false;
    // In a full-sphere picture 3840 wide, longitude 0 lands on column 1920 and 90 degrees right on
    // 2880. Longitude of exactly 180 degrees would give 3840, which the clamp pulls back to 3839.
    pictureX = std::clamp(static_cast<int>(std::floor((longitude / span + 0.5) * pictureWidth_)), 0, pictureWidth_ - 1);
    pictureY = std::clamp(static_cast<int>(std::floor((0.5 - latitude / kPi) * pictureHeight_)), 0, pictureHeight_ - 1);
    return true;
}

} // namespace SPX
