#pragma once
// The COM half of a test object that stands in front of a real one: its own reference count, the
// interfaces it answers itself, and the real object that everything else goes to.
#include <unknwn.h>
#include <wrl/client.h>

#include <atomic>
#include <utility>

namespace VTLTest {

template <typename Interface>
class ComForwarding : public Interface {
public:
    explicit ComForwarding(Microsoft::WRL::ComPtr<Interface> inner) : inner_(std::move(inner)) {}
    virtual ~ComForwarding() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsOwnInterface(riid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    Interface* Inner() const { return inner_.Get(); }

protected:
    // The interfaces this object answers as itself; the real object answers the rest.
    virtual bool IsOwnInterface(REFIID riid) const = 0;

    Microsoft::WRL::ComPtr<Interface> inner_;

private:
    std::atomic<ULONG> references_{1};
};

} // namespace VTLTest
