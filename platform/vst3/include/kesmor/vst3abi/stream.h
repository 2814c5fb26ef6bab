/*
 * Declares a byte stream with a current position, which read and write advance and seek and tell
 * expose; the last argument of a transfer reports the bytes actually moved.
 */
#pragma once
// The host's byte stream for saving and restoring state.

#include "kesmor/vst3abi/base.h"

namespace kesmor::vst3abi {

class IBStream : public FUnknown {
public:
    enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    virtual tresult read(void* buffer, int32 num_bytes, int32* num_bytes_read) = 0;
    virtual tresult write(void* buffer, int32 num_bytes, int32* num_bytes_written) = 0;
    // The mode is a plain int32 holding an IStreamSeekMode value.
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
    static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

}  // namespace kesmor::vst3abi
