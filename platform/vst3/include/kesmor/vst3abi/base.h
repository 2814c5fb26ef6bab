#pragma once
// Basic types of the VST3 binary interface on Linux x86-64, the result codes, the 16-byte ids
// and the root interfaces. Interfaces are C++ classes of pure virtual functions only: their
// virtual tables are the interface. Records have natural alignment (no packing on Linux).

#include <cstdint>
#include <cstring>

namespace kesmor::vst3abi {

using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using tresult = std::int32_t;
using FIDString = const char8*;
using String128 = TChar[128];
using TUID = int8[16];

// Result codes of Linux (not the Windows HRESULT values).
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// A class or interface id. Given as four 32-bit words, its bytes are each word big-endian in
// turn (this platform's ids are not COM GUIDs).
struct Uid {
    std::uint8_t bytes[16];

    bool matches(const void* other) const noexcept {
        return other != nullptr && std::memcmp(bytes, other, sizeof(bytes)) == 0;
    }
    // The id as the TUID argument of queryInterface and createInstance.
    const int8* tuid() const noexcept { return reinterpret_cast<const int8*>(bytes); }
};

constexpr Uid make_uid(std::uint32_t l1, std::uint32_t l2, std::uint32_t l3, std::uint32_t l4) noexcept {
    Uid uid{};
    const std::uint32_t words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) uid.bytes[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * b));
    return uid;
}

class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

}  // namespace kesmor::vst3abi
