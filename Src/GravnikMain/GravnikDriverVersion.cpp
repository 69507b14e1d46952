/*
 * Reads the display driver's version through WMI and shapes it for the report. QueryDriverVersion
 * connects to a namespace, runs a WQL query and reads two text properties of one returned object,
 * and FormatDriverVersion then shortens the version where the vendor calls for it. Each step needs
 * the interface that the step before delivered, so the first failure ends the query.
 */
#include "GravnikDriverVersion.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <algorithm>
#include <cctype>

namespace VTL {
namespace {

// {4590F811-1D3A-11D0-891F-00AA004B2E24} and {DC12A687-737F-11CF-884D-00AA004B2E24}.
const CLSID kWbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID kIWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Owns one COM reference. Out and OutVoid give the pointer's address without releasing what it
// holds, so fill an object once, while it is empty.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef()
    {
        if (p_)
            p_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* operator->() const { return p_; }
    T** Out() { return &p_; }
    void** OutVoid() { return reinterpret_cast<void**>(&p_); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Owns a BSTR, whose stored length a plain wide string lacks. SysFreeString accepts null, so a
// failed allocation needs no check here.
class Bstr {
public:
    explicit Bstr(const wchar_t* text) : text_(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};

// COM for this thread for the length of one query, when nobody has started it yet.
class ScopedCom {
public:
    // A thread already in the multithreaded apartment gives S_FALSE, a success that still must be
    // balanced. A single-threaded one gives a failure: COM is running there, and no CoUninitialize
    // is owed.
    ScopedCom() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ScopedCom()
    {
        if (initialized_)
            CoUninitialize();
    }
    ScopedCom(const ScopedCom&) = delete;
    ScopedCom& operator=(const ScopedCom&) = delete;

private:
    bool initialized_;
};

std::string ToUtf8(const wchar_t* text, int length)
{
    if (!text || length <= 0)
        return {};
    // The first call measures and the second converts. As the length is passed in, no terminating
    // zero is counted or written.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
    return out;
}

std::string ReadText(IWbemClassObject& object, const wchar_t* property)
{
    VARIANT value;
    VariantInit(&value);
    std::string text;
    // A failed read, a null value or another type leaves the text empty. The copy is made before
    // VariantClear frees the string.
    if (SUCCEEDED(object.Get(property, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
        text = ToUtf8(value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)));
    VariantClear(&value);
    return text;
}

bool NamesNvidia(std::string vendor)
{
    // The detour through unsigned char matters, as toupper is undefined for negative char values.
    std::transform(vendor.begin(), vendor.end(), vendor.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return vendor.find("NVIDIA") != std::string::npos;
}

} // namespace

std::string FormatDriverVersion(const std::string& version, const std::string& adapterVendor)
{
    if (version.size() != 12 || !NamesNvidia(adapterVendor))
        return version;
    // For 31.0.15.3161 the tail from index 6 is 5.3161; without its dot it is 53161, and a dot
    // after the third digit gives 531.61.
    std::string digits;
    for (char c : version.substr(6))
        if (c != '.')
            digits += c;
    if (digits.size() > 3)
        digits.insert(3, ".");
    return digits;
}

std::string QueryDriverVersion()
{
    // Declared first and so destroyed last: the interfaces below are released while COM is still
    // running.
    ScopedCom com;
    ComRef<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(kWbemLocator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, kIWbemLocator,
                                locator.OutVoid())) ||
        !locator)
        return {};
    ComRef<IWbemServices> services;
    const Bstr nameSpace(L"root\\cimv2");
    if (FAILED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Out())) ||
        !services)
        return {};
    ComRef<IEnumWbemClassObject> controllers;
    const Bstr language(L"WQL");
    const Bstr query(L"SELECT * FROM Win32_VideoController");
    if (FAILED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   controllers.Out())) ||
        !controllers)
        return {};
    ComRef<IWbemClassObject> controller;
    ULONG returned = 0;
    // An empty list gives S_FALSE, which FAILED does not catch, hence the test of the count.
    if (FAILED(controllers->Next(WBEM_INFINITE, 1, controller.Out(), &returned)) || returned == 0 || !controller)
        return {};
    const std::string version = ReadText(*controller.operator->(), L"DriverVersion");
    if (version.empty())
        return {};
    return " " + FormatDriverVersion(version, ReadText(*controller.operator->(), L"AdapterCompatibility"));
}

} // namespace VTL
