/*
 * Declares what a host uses to drive audio processing. It negotiates bus arrangements and sample
 * size, fixes the limits with setupProcessing, then calls process once per block with a
 * ProcessData record. That record points at the bus buffers, parameter queues and event lists of
 * the block. Records are read by offset and methods by virtual-table slot, so the order of both
 * must stay as it is.
 */
#pragma once
// Audio processing: setup, the per-block record, parameter changes and events.

#include "kesmor/vst3abi/component.h"

namespace kesmor::vst3abi {

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using TSamples = int64;

namespace speaker {
// The shifts are done in int before widening to 64 bits, which holds for these bits up to 19; a
// speaker at bit 31 or higher needs a 64-bit one.
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// Bits 0 and 1 give 3. Mono has its own bit 19, so it is not a subset of stereo.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
}  // namespace speaker

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // The three int32 fields end at byte 12; the double needs 8-byte alignment, so four padding
    // bytes put it at 16.
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, bit 0 for the first: 3 marks both channels of a stereo bus as silent.
    uint64 silenceFlags;
    // Both pointers share offset 16. The symbolicSampleSize in use decides which one is valid:
    // kSample32 means float, kSample64 means double.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sample_offset, ParamValue& value) = 0;
    // Here index is an output, the position of the new point, unlike the input index of getPoint.
    virtual tresult addPoint(int32 sample_offset, ParamValue value, int32& index) = 0;
    static constexpr Uid iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
    static constexpr Uid iid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

// Note and other events; this plug-in has no event buses, so the record stays opaque.
struct Event;

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
    static constexpr Uid iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

// The host's transport record; only passed through by pointer here.
struct ProcessContext;

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // May be 0 when a host calls process only to deliver parameter changes, without audio.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // Five int32 fields end at byte 20, so four padding bytes precede this pointer at 24.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    // Each array has one entry per bus, with its length in the count that follows it.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                       int32 num_outs) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolic_sample_size) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
    static constexpr Uid iid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 getProcessContextRequirements() = 0;
    static constexpr Uid iid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

}  // namespace kesmor::vst3abi
