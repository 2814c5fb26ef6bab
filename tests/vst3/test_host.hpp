/*
 * Supplies the host's side of the VST3 interfaces, so that tests can drive a module without a real
 * host. Module holds the library handle and its exports, and the objects derived from HostObject
 * are what a test passes into the plug-in: streams, parameter changes, handler, application and
 * frame. Their reference counts never free them, so each must outlive the plug-in's use of it.
 * Block bundles buffers and process data for one call, and the recording classes guard their lists
 * with a mutex because calls may come from another thread.
 */
#pragma once
// Host-side pieces of our own VST3 test host: loading a module by its exports, a memory
// stream, parameter change lists and a recording component handler.

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kesmor/vst3abi/vst3abi.h"

namespace kesmor::vst3::testing {

namespace v3 = kesmor::vst3abi;

// FUnknown for host objects that live on the test's stack: no interfaces but their own.
template <typename Interface>
class HostObject : public Interface {
public:
    v3::tresult queryInterface(const v3::TUID iid, void** obj) override {
        // Success hands out a new reference that the caller has to release; any other interface
        // gets a null pointer and kNoInterface.
        if (v3::FUnknown::iid.matches(iid) || Interface::iid.matches(iid)) {
            *obj = static_cast<Interface*>(this);
            addRef();
            return v3::kResultOk;
        }
        *obj = nullptr;
        return v3::kNoInterface;
    }
    v3::uint32 addRef() override { return ++refs; }
    // Reaching zero deletes nothing, as the owner is the test's scope. The count starts at 1 for
    // that owner, so a value above 1 at the end means a reference was not given back.
    v3::uint32 release() override { return --refs; }
    std::atomic<v3::uint32> refs{1};
};

// The module as a host sees it: the shared object and its three exports.
struct Module {
    explicit Module(const std::string& path);
    ~Module();
    bool loaded() const { return handle != nullptr; }

    // Null until loaded, so test loaded() first. The reload test shows the order of use:
    // module_entry with this handle, the factory, release of everything obtained, then module_exit
    // before the Module goes away.
    void* handle = nullptr;
    bool (*module_entry)(void*) = nullptr;
    bool (*module_exit)() = nullptr;
    v3::IPluginFactory* (*get_plugin_factory)() = nullptr;
};

class MemoryStream final : public HostObject<v3::IBStream> {
public:
    v3::tresult read(void* buffer, v3::int32 num_bytes, v3::int32* num_bytes_read) override;
    v3::tresult write(void* buffer, v3::int32 num_bytes, v3::int32* num_bytes_written) override;
    v3::tresult seek(v3::int64 pos, v3::int32 mode, v3::int64* result) override;
    v3::tresult tell(v3::int64* pos) override;

    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::size_t max_chunk = 1u << 30;  // a stream may move fewer bytes per call than asked
};

class ParamQueue final : public HostObject<v3::IParamValueQueue> {
public:
    explicit ParamQueue(v3::ParamID id) : id_(id) {}
    v3::ParamID getParameterId() override { return id_; }
    v3::int32 getPointCount() override { return static_cast<v3::int32>(points_.size()); }
    v3::tresult getPoint(v3::int32 index, v3::int32& offset, v3::ParamValue& value) override;
    v3::tresult addPoint(v3::int32 offset, v3::ParamValue value, v3::int32& index) override;

private:
    v3::ParamID id_;
    std::vector<std::pair<v3::int32, v3::ParamValue>> points_;
};

class ParamChanges final : public HostObject<v3::IParameterChanges> {
public:
    v3::int32 getParameterCount() override { return static_cast<v3::int32>(queues_.size()); }
    v3::IParamValueQueue* getParameterData(v3::int32 index) override;
    v3::IParamValueQueue* addParameterData(const v3::ParamID& id, v3::int32& index) override;
    void add(v3::ParamID id, v3::int32 offset, v3::ParamValue value);

private:
    // Held by pointer so that a queue keeps its address when the vector grows. The queues could
    // not be stored by value anyway, as their atomic count cannot be moved.
    std::vector<std::unique_ptr<ParamQueue>> queues_;
};

class RecordingHandler final : public HostObject<v3::IComponentHandler> {
public:
    v3::tresult beginEdit(v3::ParamID id) override;
    v3::tresult performEdit(v3::ParamID id, v3::ParamValue value) override;
    v3::tresult endEdit(v3::ParamID id) override;
    v3::tresult restartComponent(v3::int32 flags) override;

    std::vector<std::string> calls() const;
    v3::int32 restart_flags() const;

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;  // the layer calls from its helper thread
    std::vector<std::string> calls_;
    v3::int32 restart_flags_ = 0;
};

class HostApplication final : public HostObject<v3::IHostApplication> {
public:
    v3::tresult getName(v3::String128 name) override;
    v3::tresult createInstance(v3::TUID, v3::TUID, void** obj) override {
        *obj = nullptr;
        return v3::kNotImplemented;
    }
};

// A host's frame around the editor view: records each resize and answers it with onSize, as
// hosts do, from whichever thread asked.
class RecordingFrame final : public HostObject<v3::IPlugFrame> {
public:
    // The lock ends before onSize is called. The view may come back into this frame from there,
    // and a std::mutex locked twice by one thread would hang. A rectangle from 0, 0 to 500, 350 is
    // recorded as "resize 500 350", and the view's own result is returned.
    v3::tresult resizeView(v3::IPlugView* view, v3::ViewRect* new_size) override {
        {
            std::lock_guard guard(mutex_);
            calls_.push_back("resize " + std::to_string(new_size->right - new_size->left) + " " +
                             std::to_string(new_size->bottom - new_size->top));
        }
        return view->onSize(new_size);
    }
    // Returns a copy made under the lock, so the test can read it while further resizes are
    // recorded.
    std::vector<std::string> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

std::string to_utf8(const char16_t* text);
std::string uid_text(const v3::TUID cid);

// A stereo block: main input, sidechain input and main output.
struct Block {
    static constexpr int kFrames = 64;
    float in[2][kFrames], side[2][kFrames], out[2][kFrames];
    // These point into the object itself, as do the bus and process data set up below. A copied
    // Block would still refer to the buffers of the first one, so use it where it was made.
    float* in_ptrs[2] = {in[0], in[1]};
    float* side_ptrs[2] = {side[0], side[1]};
    float* out_ptrs[2] = {out[0], out[1]};
    v3::AudioBusBuffers inputs[2];
    v3::AudioBusBuffers outputs[1];
    v3::ProcessData data{};

    // All 64 frames are filled whatever the frame count, which must not exceed kFrames. With 32
    // frames, out[c][32] to out[c][63] should still hold -99 after processing, which shows that
    // nothing was written past the end.
    Block(float in_value, float side_value, int frames = kFrames) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i) {
                in[c][i] = in_value;
                side[c][i] = side_value;
                out[c][i] = -99.0f;
            }
        inputs[0].numChannels = 2;
        inputs[0].silenceFlags = 0;
        inputs[0].channelBuffers32 = in_ptrs;
        inputs[1].numChannels = 2;
        inputs[1].silenceFlags = 0;
        inputs[1].channelBuffers32 = side_ptrs;
        outputs[0].numChannels = 2;
        // One bit per channel, so both outputs start marked as silent, and a test can see whether
        // processing updates the flags.
        outputs[0].silenceFlags = 3;
        outputs[0].channelBuffers32 = out_ptrs;
        data.processMode = v3::kRealtime;
        data.symbolicSampleSize = v3::kSample32;
        data.numSamples = frames;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
    }
};

}  // namespace kesmor::vst3::testing
