#pragma once
#include <cstdint>

namespace qivmediatypes {

// A frame rate kept as the duration of one frame in ticks of 1/254016000000 s, a tick that divides
// the durations of all common video and display rates exactly.
class FrameRate {
public:
    static constexpr std::int64_t kTicksPerSecond = 254016000000;

    constexpr FrameRate() = default;
    constexpr explicit FrameRate(std::int64_t frameDurationTicks) : ticks_(frameDurationTicks) {}

    constexpr std::int64_t Ticks() const { return ticks_; }

    friend constexpr bool operator==(const FrameRate& a, const FrameRate& b) { return a.ticks_ == b.ticks_; }
    friend constexpr bool operator!=(const FrameRate& a, const FrameRate& b) { return !(a == b); }

private:
    std::int64_t ticks_ = 0;
};

} // namespace qivmediatypes
