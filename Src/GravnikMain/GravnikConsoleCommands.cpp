/*
 * Runs three console commands that print the GPU extension lists, launch the probe, or run its
 * test body in the calling process. Each entry point goes through RunCommand, which makes a fresh
 * command object, executes it and returns its result field. No Execute here changes that field, so
 * the answer is 0 and the outcome is found in the printed text.
 */
#include "GravnikConsoleCommands.h"

#include "DisplayFrameworkChoice.h"
#include "GravnikHost/Gravnik.h"
#include "InProcessRunData.h"
#include "OpenGLContext.h"

#include "Vistrel/Gravnik.h"
#include "Kestrum/Kestrum.h"
#include "Mervane/Mervane.h"
#include "qivcore/console.h"

#include <GL/glew.h>

#include <memory>
#include <sstream>

namespace VTL {
namespace {

qivcore::UTF16OutputStream& EndLine(qivcore::UTF16OutputStream& out)
{
    return out << L"\r\n" << std::flush;
}

// Byte by byte, as the texts shown here are ASCII.
std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

class GPUExtensionsCommand : public qivcore::console::Command {
public:
    void Execute(const std::wstring&, qivcore::UTF16OutputStream& out) override
    {
        // Both answers are asked for, but only the OpenGL one decides anything here.
        bool useOpenGL = false;
        bool useDirectX = false;
        SelectDisplayFrameworks(&useOpenGL, &useDirectX);
        if (useOpenGL) {
            OpenGLContext context(nullptr, 0, nullptr, Gravnik());
            if (context.IsValid())
                context.MakeCurrent();
            // glGetString needs a current context and answers null on an error, in which case no
            // extensions line is printed.
            if (const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)))
                EndLine(out << L"OpenGL Extensions: " << Widen(extensions));
        } else {
            EndLine(out << L"OpenGL is disabled. ");
        }
        // Availability is tested first, so without acceleration the devices are not even counted.
        for (int i = 0; MVN::IsGPUAccelerationAvailable() && i < KSM::Detail::GetDeviceCount(); ++i) {
            const auto device = KSM::Detail::GetDevice(i);
            // Skipped devices still use up an index: with CUDA at 0 and OpenCL at 1, the heading
            // reads "OpenCL Extensions 1".
            if (!device || !device->IsInitialized() || device->GetFramework() != KSM::DeviceFramework::OpenCL)
                continue;
            EndLine(out);
            out << L"OpenCL Extensions " << i << L": ";
            for (const std::string& name : device->GetOpenCLExtensions())
                out << Widen(name) << L' ';
            EndLine(out);
        }
    }

    int result = 0;
};

class GravnikLaunchCommand : public qivcore::console::Command {
public:
    void Execute(const std::wstring& arguments, qivcore::UTF16OutputStream& out) override
    {
        std::ostringstream launchLog;
        // The launch log is collected first and printed under the heading, so nothing appears
        // until the call returns.
        GravnikLaunch(launchLog, 0, arguments);
        out << L"Launch Gravnik";
        if (!arguments.empty())
            out << L" with args: " << arguments;
        out << L"\n" << Widen(launchLog.str()) << std::flush;
    }

    int result = 0;
};

class GravnikTestCommand : public qivcore::console::Command {
public:
    void Execute(const std::wstring&, qivcore::UTF16OutputStream& out) override
    {
        // A record of its own: nobody else reads it.
        const auto record = MakeInProcessRunData();
        // The body writes narrow text and the console takes wide text, so the report is gathered
        // here and widened after the run.
        std::ostringstream report;
        GravnikMain(report, Gravnik(), record.get());
        out << Widen(report.str()) << std::flush;
    }

    int result = 0;
};

template <typename CommandType>
int RunCommand(const std::wstring& arguments, qivcore::UTF16OutputStream& out)
{
    CommandType command;
    command.Execute(arguments, out);
    return command.result;
}

} // namespace

int RunGPUExtensionsCommand(const std::wstring& arguments, qivcore::UTF16OutputStream& out)
{
    return RunCommand<GPUExtensionsCommand>(arguments, out);
}

int RunGravnikLaunchCommand(const std::wstring& arguments, qivcore::UTF16OutputStream& out)
{
    return RunCommand<GravnikLaunchCommand>(arguments, out);
}

int RunGravnikTestCommand(const std::wstring& arguments, qivcore::UTF16OutputStream& out)
{
    return RunCommand<GravnikTestCommand>(arguments, out);
}

} // namespace VTL
