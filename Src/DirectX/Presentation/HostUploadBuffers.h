#pragma once
#include "Vistrel/ResultCodes.h"

#include "DirectX/Device/D3D12Headers.h"

#include <wrl/client.h>

#include <cstdint>
#include <vector>

namespace VTL {

// The upload memory of a frame display's host routes: one persistently mapped buffer on the
// upload heap per back-buffer index, into which the host rows of the frames drawn into that back
// buffer are written before they are copied to their textures. Writing into memory that stays
// mapped costs a fraction of writing into a buffer made for each frame.
//
// A back buffer's frames take room one after the other; the room is given back only when the
// GPU has finished those frames (after the present that waited for that back buffer), the rule
// the frame display's in-flight textures follow. When the room left does not hold a frame, a
// larger buffer replaces the index's buffer: the command lists that copy from the old one keep it
// alive until the GPU has finished them, so nothing here waits for the GPU, and a stalled GPU
// keeps what it may still read.
//
// Display thread only, like the frame display; no lock.
class HostUploadBuffers {
public:
    struct Region {
        Microsoft::WRL::ComPtr<ID3D12Resource> buffer;
        std::uint64_t offset = 0; // a multiple of D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT
        std::uint8_t* data = nullptr; // the mapped bytes at offset
    };

    // Room for bytes in the buffer of back buffer index; a failure to make or map a larger buffer
    // is traced and answered with its result code, and the old buffer stays.
    ResultCode Reserve(ID3D12Device* device, std::uint32_t index, std::uint64_t bytes, Region& region);
    // The GPU has finished the frames drawn into back buffer index: its room is free again.
    void Release(std::uint32_t index);
    // Drops every buffer (the lists that still copy from one keep it).
    void Clear();

    // The size of the buffer of an index, 0 when it has none.
    std::uint64_t GetCapacity(std::uint32_t index) const;

private:
    struct Slot {
        Microsoft::WRL::ComPtr<ID3D12Resource> buffer;
        std::uint8_t* mapped = nullptr;
        std::uint64_t capacity = 0;
        std::uint64_t used = 0;
    };

    std::vector<Slot> slots_;
};

} // namespace VTL
