// The frame path on Direct3D 12: the library against the bare loop, interleaved in one run.
#include "BareDirectXLoop.h"
#include "FrameCases.h"
#include "NewestFrameCase.h"

int main(int argc, char** argv)
{
    std::vector<std::shared_ptr<void>> fixtures;
    const int result = VTLBench::RunBenchmarks(argc, argv, "Direct3D 12", [&fixtures] {
        VTLBench::AddFrameCases<VTLBench::BareDirectXLoop>("DirectX", VTLBench::Backend::DirectX, fixtures);
        VTLBench::AddNewestFrameCase("DirectX", VTLBench::Backend::DirectX, fixtures);
    });
    VTLBench::MakeActive(nullptr, nullptr);
    fixtures.clear();
    VTLBench::StopLibrary();
    return result;
}
