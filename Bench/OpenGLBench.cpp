// The frame path on OpenGL: the library against the bare loop, interleaved in one run.
#include "BareOpenGLLoop.h"
#include "FrameCases.h"
#include "NewestFrameCase.h"

int main(int argc, char** argv)
{
    std::vector<std::shared_ptr<void>> fixtures;
    const int result = VTLBench::RunBenchmarks(argc, argv, "OpenGL", [&fixtures] {
        VTLBench::AddFrameCases<VTLBench::BareOpenGLLoop>("OpenGL", VTLBench::Backend::OpenGL, fixtures);
        VTLBench::AddNewestFrameCase("OpenGL", VTLBench::Backend::OpenGL, fixtures);
    });
    VTLBench::MakeActive(nullptr, nullptr);
    fixtures.clear();
    VTLBench::StopLibrary();
    return result;
}
