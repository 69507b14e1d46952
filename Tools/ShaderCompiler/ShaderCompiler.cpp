// Compiles HLSL files to shader bytecode files with the system's D3DCompile.
//
//     ShaderCompiler SOURCE ENTRY PROFILE OUTPUT [SOURCE ENTRY PROFILE OUTPUT ...]
//
// One run compiles every group it is given, so a build starts the runtime only once. Paths may
// be given in Unix form (/x/y) when the tool runs under Wine: they are reached through drive Z:.
#include <windows.h>

#include <d3dcompiler.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string NativePath(const std::string& path)
{
    std::string native = path;
    if (!native.empty() && native[0] == '/')
        native = "Z:" + native;
    for (char& c : native)
        if (c == '/')
            c = '\\';
    return native;
}

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(NativePath(path), std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool Compile(const std::string& source, const std::string& entry, const std::string& profile, const std::string& output)
{
    std::string text;
    if (!ReadFile(source, text)) {
        std::fprintf(stderr, "ShaderCompiler: cannot read %s\n", source.c_str());
        return false;
    }
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(text.data(), text.size(), source.c_str(), nullptr, nullptr, entry.c_str(),
                                  profile.c_str(), D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors);
    if (errors) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(errors->GetBufferSize()),
                     static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (FAILED(hr) || !code) {
        std::fprintf(stderr, "ShaderCompiler: %s (%s, %s) failed: 0x%08lx\n", source.c_str(), entry.c_str(),
                     profile.c_str(), static_cast<unsigned long>(hr));
        if (code)
            code->Release();
        return false;
    }
    const bool written = WriteFile(output, code->GetBufferPointer(), code->GetBufferSize());
    code->Release();
    if (!written)
        std::fprintf(stderr, "ShaderCompiler: cannot write %s\n", output.c_str());
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || (argc - 1) % 4 != 0) {
        std::fprintf(stderr, "usage: ShaderCompiler SOURCE ENTRY PROFILE OUTPUT [...]\n");
        return 2;
    }
    for (int i = 1; i + 3 < argc; i += 4)
        if (!Compile(argv[i], argv[i + 1], argv[i + 2], argv[i + 3]))
            return 1;
    return 0;
}
