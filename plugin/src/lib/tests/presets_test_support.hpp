#pragma once
// Shared helpers of the preset library tests: a temporary folder tree, file writing, a
// recording GuiParamSetter and preset texts.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/presets/preset.hpp"

namespace kesmor::plugin::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kesmor-presets-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // folders made read-only by a test must be writable again to be emptied
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
        }
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// While it lives, permission bits hold for this thread even when it runs as root: the
// capabilities that override them (reading, searching and writing whatever the bits say) are
// dropped from the thread's effective set, and given back at the end. Without them a test can
// make a file that cannot be read and a folder that cannot be written to.
class PermissionBitsHold {
public:
    PermissionBitsHold() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget failed");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header_, reduced) != 0) throw std::runtime_error("capset failed");
    }
    ~PermissionBitsHold() { ::syscall(SYS_capset, &header_, saved_); }
    PermissionBitsHold(const PermissionBitsHold&) = delete;
    PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

inline void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A valid record in compact form, with one parameter.
inline std::string preset_text(std::string_view name = "Any", std::string_view category = "C") {
    return std::string(R"({"format":"vek-preset","format_version":1,"plugin":")") + std::string(kPresetPluginId) +
           R"(","name":")" + std::string(name) + R"(","category":")" + std::string(category) +
           R"(","note":"","params":{"mix":{"f32":0.5}}})";
}

// Records every call; applies each set to its own parameter set when the gesture ends, the way
// the framework applies queued changes.
class RecordingSetter : public GuiParamSetter {
public:
    struct Event {
        char what;  // 'b' begin, 's' set, 'e' end
        ParamId id;
        double value;
        bool operator==(const Event&) const = default;
    };

    explicit RecordingSetter(PluginParams& live) : live_(live) {}

    void begin_gesture(ParamId id) override { events.push_back({'b', id, 0.0}); }
    void set_normalized(ParamId id, double normalized) override {
        events.push_back({'s', id, normalized});
        pending_.emplace_back(id, normalized);
    }
    void end_gesture(ParamId id) override {
        events.push_back({'e', id, 0.0});
        for (const auto& [pid, v] : pending_) live_.set_normalized(pid, static_cast<float>(v));
        pending_.clear();
    }
    HostState current_state() const override { return HostState::snapshot(live_); }

    // The parameters that got a set, in order.
    std::vector<ParamId> changed() const {
        std::vector<ParamId> ids;
        for (const auto& e : events) {
            if (e.what == 's') ids.push_back(e.id);
        }
        return ids;
    }

    std::vector<Event> events;

private:
    PluginParams& live_;
    std::vector<std::pair<ParamId, double>> pending_;
};

}  // namespace kesmor::plugin::testing
