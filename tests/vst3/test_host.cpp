/*
 * Plays the host's side of VST3 for tests: it opens a module, feeds it state and parameter
 * changes, and notes what comes back. Module only looks the exports up; calling them is left to
 * the test. Streams and change lists are plain memory that the test fills or inspects directly.
 * The recording handler turns callbacks into short text lines under a mutex, since they may arrive
 * on another thread.
 */
#include "test_host.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kesmor::vst3::testing {

Module::Module(const std::string& path) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the module's symbols from serving other libraries.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "dlopen %s: %s\n", path.c_str(), dlerror());
        return;
    }
    // A missing export leaves its pointer null while loaded() still returns true, so the pointers
    // need their own check.
    module_entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    module_exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    get_plugin_factory = reinterpret_cast<v3::IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
}

Module::~Module() {
    // Unmaps the code, so objects obtained from the module must be released before this.
    if (handle != nullptr) dlclose(handle);
}

v3::tresult MemoryStream::read(void* buffer, v3::int32 num_bytes, v3::int32* num_bytes_read) {
    if (num_bytes < 0) return v3::kInvalidArgument;
    // With 36 bytes held and max_chunk at 10, reads from the start give 10, 10, 10, 6 and then 0.
    // The end is reported as success with a count of 0.
    std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(num_bytes), bytes.size() - position, max_chunk});
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (num_bytes_read != nullptr) *num_bytes_read = static_cast<v3::int32>(n);
    return v3::kResultOk;
}

v3::tresult MemoryStream::write(void* buffer, v3::int32 num_bytes, v3::int32* num_bytes_written) {
    if (num_bytes < 0) return v3::kInvalidArgument;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(num_bytes), max_chunk);
    // Overwrites in place and grows only when needed: 10 bytes at position 30 of 36 extend the
    // stream to 40. It never shrinks.
    if (bytes.size() < position + n) bytes.resize(position + n);
    std::memcpy(bytes.data() + position, buffer, n);
    position += n;
    if (num_bytes_written != nullptr) *num_bytes_written = static_cast<v3::int32>(n);
    return v3::kResultOk;
}

v3::tresult MemoryStream::seek(v3::int64 pos, v3::int32 mode, v3::int64* result) {
    // Any mode other than set or current counts from the end, so -4 on 36 bytes lands at 32.
    const v3::int64 base = mode == v3::IBStream::kIBSeekSet   ? 0
                           : mode == v3::IBStream::kIBSeekCur ? static_cast<v3::int64>(position)
                                                              : static_cast<v3::int64>(bytes.size());
    if (base + pos < 0) return v3::kInvalidArgument;
    position = static_cast<std::size_t>(base + pos);
    if (result != nullptr) *result = static_cast<v3::int64>(position);
    return v3::kResultOk;
}

v3::tresult MemoryStream::tell(v3::int64* pos) {
    if (pos == nullptr) return v3::kInvalidArgument;
    *pos = static_cast<v3::int64>(position);
    return v3::kResultOk;
}

v3::tresult ParamQueue::getPoint(v3::int32 index, v3::int32& offset, v3::ParamValue& value) {
    if (index < 0 || static_cast<std::size_t>(index) >= points_.size()) return v3::kInvalidArgument;
    offset = points_[static_cast<std::size_t>(index)].first;
    value = points_[static_cast<std::size_t>(index)].second;
    return v3::kResultOk;
}

// Points stay in the order of the calls and aren't sorted by offset, so the caller has to add them
// in time order.
v3::tresult ParamQueue::addPoint(v3::int32 offset, v3::ParamValue value, v3::int32& index) {
    index = static_cast<v3::int32>(points_.size());
    points_.emplace_back(offset, value);
    return v3::kResultOk;
}

v3::IParamValueQueue* ParamChanges::getParameterData(v3::int32 index) {
    if (index < 0 || static_cast<std::size_t>(index) >= queues_.size()) return nullptr;
    return queues_[static_cast<std::size_t>(index)].get();
}

// Keeps one queue per id and returns the existing one for a repeat. The list owns the queues
// through unique_ptr, so returned pointers survive growth of the vector.
v3::IParamValueQueue* ParamChanges::addParameterData(const v3::ParamID& id, v3::int32& index) {
    for (std::size_t i = 0; i < queues_.size(); ++i)
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<v3::int32>(i);
            return queues_[i].get();
        }
    index = static_cast<v3::int32>(queues_.size());
    queues_.push_back(std::make_unique<ParamQueue>(id));
    return queues_.back().get();
}

void ParamChanges::add(v3::ParamID id, v3::int32 offset, v3::ParamValue value) {
    v3::int32 index = 0;
    addParameterData(id, index)->addPoint(offset, value, index);
}

v3::tresult RecordingHandler::beginEdit(v3::ParamID id) {
    std::lock_guard guard(mutex_);
    calls_.push_back("begin " + std::to_string(id));
    return v3::kResultOk;
}

v3::tresult RecordingHandler::performEdit(v3::ParamID id, v3::ParamValue value) {
    char text[64];
    std::snprintf(text, sizeof(text), "perform %u %.4f", id, value);
    std::lock_guard guard(mutex_);
    calls_.push_back(text);
    return v3::kResultOk;
}

v3::tresult RecordingHandler::endEdit(v3::ParamID id) {
    std::lock_guard guard(mutex_);
    calls_.push_back("end " + std::to_string(id));
    return v3::kResultOk;
}

v3::tresult RecordingHandler::restartComponent(v3::int32 flags) {
    std::lock_guard guard(mutex_);
    // Flags pile up over all calls: 2 and then 8 leave 10, while calls_ keeps the two apart.
    restart_flags_ |= flags;
    calls_.push_back("restart " + std::to_string(flags));
    return v3::kResultOk;
}

std::vector<std::string> RecordingHandler::calls() const {
    // Returns a copy made under the lock, so the test can read it while further calls arrive.
    std::lock_guard guard(mutex_);
    return calls_;
}

v3::int32 RecordingHandler::restart_flags() const {
    std::lock_guard guard(mutex_);
    return restart_flags_;
}

v3::tresult HostApplication::getName(v3::String128 name) {
    const char16_t text[] = u"kesmor test host";
    std::memcpy(name, text, sizeof(text));
    return v3::kResultOk;
}

std::string to_utf8(const char16_t* text) {
    std::string out;
    // Works per UTF-16 unit, so a character outside ASCII becomes one '?', or two if it is a
    // surrogate pair.
    for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

std::string uid_text(const v3::TUID cid) { return std::string(cid, 16); }

}  // namespace kesmor::vst3::testing
