/*
 * Wraps the bytes of an ICC file in shared holders, and compares and converts the profiles they
 * hold. A holder is a shared pointer to a heap-allocated pointer, so it can be empty at two
 * levels; HeldProfile folds both into one null that the public functions test.
 */
#include "IccColorSpace.h"
#include "KrelProfileData.h"
#include "KrelWrapper/TestControls.h"

#include <utility>

namespace KrelW {
namespace detail {

std::shared_ptr<KrelProfile*> MakeProfile(std::vector<std::uint8_t> icc)
{
    if (!HasIccHeader(icc))
        return {};
    auto* holder = new KrelProfile*(new KrelProfile{std::move(icc)});
    // The holder owns both allocations. The profile goes first, because its address is read from
    // the outer pointer.
    return std::shared_ptr<KrelProfile*>(holder, [](KrelProfile** p) {
        delete *p;
        delete p;
    });
}

} // namespace detail

namespace {

const KrelProfile* HeldProfile(const std::shared_ptr<KrelProfile*>& holder) { return holder ? *holder : nullptr; }

} // namespace

bool KrelProfilesMatch(const std::shared_ptr<KrelProfile*>& a, const std::shared_ptr<KrelProfile*>& b)
{
    const KrelProfile *pa = HeldProfile(a), *pb = HeldProfile(b);
    // Two empty holders match; an empty one does not match a profile.
    if (!pa || !pb)
        return !pa && !pb;
    return pa == pb || pa->icc == pb->icc;
}

std::shared_ptr<qivmediatypes::color::ColorSpace> KrelProfileToColorSpace(const std::shared_ptr<KrelProfile*>& profile)
{
    const KrelProfile* p = HeldProfile(profile);
    if (!p)
        return {};
    auto space = detail::ReadIccColorSpace(p->icc);
    if (!space)
        return {};
    return std::make_shared<qivmediatypes::color::ColorSpace>(std::move(*space));
}

namespace testing {

std::shared_ptr<KrelProfile*> CreateKrelProfileFromICC(const std::vector<std::uint8_t>& bytes)
{
    return detail::MakeProfile(bytes);
}

} // namespace testing
} // namespace KrelW
