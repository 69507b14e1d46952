#include "Kestrum/Kestrum.h"

namespace KSM {

bool Initialize(bool, bool, bool, bool, bool, KernelLoadAction, void*, void*, void*)
{
    return true;
}

void Terminate() {}

} // namespace KSM
