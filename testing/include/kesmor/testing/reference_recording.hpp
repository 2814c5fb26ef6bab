#pragma once
// A reference recording of a numerical test: plain little-endian values in a fixed order, written
// once from a known version of the code and read back in the same order to compare with a
// tolerance. With KESMOR_RECORD_REFERENCES set in the environment a test writes its recording
// instead of comparing (only ever for a new stimulus: a recording is the reference that later
// versions are measured against, so it is not re-recorded after a change of the numbers).

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kesmor::testing {

inline bool recording_references() { return std::getenv("KESMOR_RECORD_REFERENCES") != nullptr; }

// Values appended in order while recording, or read back in the same order while comparing.
class Recording {
public:
    explicit Recording(std::string path) : path_(std::move(path)), writing_(recording_references()) {
        if (!writing_) {
            std::ifstream in(path_, std::ios::binary);
            bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            present_ = static_cast<bool>(in) || !bytes_.empty();
        }
    }

    bool present() const { return writing_ || present_; }
    bool writing() const { return writing_; }
    bool exhausted() const { return writing_ || at_ == bytes_.size(); }
    // read to its end without running short
    bool complete() const { return writing_ || (!short_ && at_ == bytes_.size()); }

    // Records v, or returns the recorded value in its place (v while recording).
    template <class T>
    T take(T v) {
        if (writing_) {
            const auto* p = reinterpret_cast<const char*>(&v);
            bytes_.insert(bytes_.end(), p, p + sizeof(T));
            return v;
        }
        T r{};
        if (at_ + sizeof(T) > bytes_.size()) {
            short_ = true;
            return r;
        }
        std::memcpy(&r, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return r;
    }
    bool short_read() const { return short_; }

    void save() const {
        std::ofstream out(path_, std::ios::binary);
        out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool writing_;
    bool present_ = false;
    bool short_ = false;
    std::vector<char> bytes_;
    std::size_t at_ = 0;
};

}  // namespace kesmor::testing
