#pragma once
#include "GravnikHost/Gravnik.h"

#include "Kestrum/Kestrum.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace VTL {

struct GravnikRunData;

// The probe's test body: every phase in order; answers the capability mask that survived and
// stores it in the record.
std::uint32_t RunGravnikTests(std::ostream& out, std::uint32_t mask, GravnikRunData* record);

// Stores the phase in the record and leaves it as the "Gravnik.Test.Phase" trail marker.
void SetTestPhase(GravnikRunData* record, std::uint32_t phase);

// Runs the test kernels on every chosen compute device; a failing device clears its framework.
void TestGPUComputation(std::ostream& out, std::uint32_t& mask);

// Describes the device and checks the foundation library's requirements; true when it is chosen.
bool PrintComputeDevice(std::ostream& out, const std::shared_ptr<KSM::Device>& device);

std::string GPUVendorName(std::uint32_t vendor);

// Describes the shared DirectX context's adapter; bit 0x200 goes when there is none.
void TestDirectXDisplay(std::ostream& out, std::uint32_t& mask);

} // namespace VTL
