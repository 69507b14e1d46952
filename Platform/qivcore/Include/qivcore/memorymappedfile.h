#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace qivcore {

// Memory shared with other processes under a name, mapped into this one for as long as the
// object lives.
class MemoryMappedFile {
public:
    // Open modes, combined: kCreateNew or kOpenExisting (exactly one), kReadWrite or read-only.
    static constexpr unsigned kReadWrite = 0x1;
    static constexpr unsigned kOpenExisting = 0x2;
    // Creates the mapping and refuses a name that is taken. Only the current user may open it.
    static constexpr unsigned kCreateNew = 0x8;

    // The mapping of size bytes under name (UTF-8); empty when it cannot be made or opened, also
    // when an existing one is smaller than size. A new mapping reads zero.
    static std::shared_ptr<MemoryMappedFile> Open(const std::string& name, std::uint64_t size, unsigned openMode);

    MemoryMappedFile(const MemoryMappedFile&) = delete;
    MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
    ~MemoryMappedFile();

    void* GetAddress() const { return address_; }
    std::uint64_t GetSize() const { return size_; }

private:
    MemoryMappedFile(void* mapping, void* address, std::uint64_t size)
        : mapping_(mapping), address_(address), size_(size) {}

    void* mapping_;
    void* address_;
    std::uint64_t size_;
};

} // namespace qivcore
