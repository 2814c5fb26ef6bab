#include "kesmor/loader/build_loading.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kesmor/loader/test_points.hpp"
#include "utf8.hpp"

// Older C library headers do not know the executable-memory-file flag.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace kesmor::loader {
namespace {

int system_memfd_create(const char* name, unsigned int flags) { return ::memfd_create(name, flags); }

test_points::MemfdCreate g_memfd_create = system_memfd_create;  // replaced only by tests

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// dlopen of a descriptor path, closing the descriptor when the loader refuses it.
EntryResult open_descriptor(int fd) {
    void* handle = ::dlopen(descriptor_path(fd).c_str(), RTLD_NOW);
    if (handle == nullptr) ::close(fd);
    return find_clap_entry(handle);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of `path`: trailing separators and the last component removed; empty
// when nothing is left to create above it.
std::string parent_folder(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    std::size_t parent_end = slash;
    while (parent_end > 1 && path[parent_end - 1] == '/') --parent_end;
    return path.substr(0, parent_end);
}

// mkdir -p with 0700 for each created folder; an existing folder is accepted.
// Returns 0 or the error number.
int create_folders(const std::string& path) {
    if (path.empty()) return 0;
    if (::mkdir(path.c_str(), 0700) == 0) return 0;
    int error_number = errno;
    if (error_number == ENOENT) {
        const std::string parent = parent_folder(path);
        if (!parent.empty() && parent != path) {
            if (const int parent_error = create_folders(parent); parent_error != 0) return parent_error;
            if (::mkdir(path.c_str(), 0700) == 0) return 0;
            error_number = errno;
        }
    }
    return is_directory(path) ? 0 : error_number;
}

// Writes a fresh copy of the image through a hidden per-process temporary file renamed
// over `path`. Empty on success, else the first error's text.
std::string write_fresh_copy(const BuildImage& row, const std::string& dir, const std::string& name,
                             const std::string& path) {
    const std::string temp = join_path(dir, "." + name + "." + std::to_string(::getpid()) + ".tmp");
    std::string error;
    // A stale file of an earlier process with the same id is removed first; the new one is
    // then created exclusively and never through a symbolic link, so a folder that others
    // can write to cannot redirect the copy onto another file.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        error = os_error_text(errno);
    } else {
        std::uint64_t done = 0;
        while (done < row.size) {
            const ssize_t n = ::write(fd, row.image + done, row.size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = os_error_text(errno);
                break;
            }
            if (n == 0) {
                error = "failed to write whole buffer";
                break;
            }
            done += static_cast<std::uint64_t>(n);
        }
        if (error.empty() && ::fsync(fd) != 0) error = os_error_text(errno);
        ::close(fd);  // a close failure after a successful fsync loses nothing
        fd = -1;
        if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = os_error_text(errno);
    }
    if (!error.empty()) ::unlink(temp.c_str());
    return error;
}

}  // namespace

std::string os_error_text(int error_number) {
    char buffer[256];
    const char* description = ::strerror_r(error_number, buffer, sizeof buffer);
    return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

std::string join_path(std::string_view left, std::string_view right) {
    std::string joined(left);
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined.append(right);
    return joined;
}

std::string sha256_hex(const unsigned char* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(data, size, digest, &digest_size, EVP_sha256(), nullptr) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest_size);
    for (unsigned int i = 0; i < digest_size; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

EntryResult find_clap_entry(void* handle) {
    if (handle == nullptr) {
        const char* message = ::dlerror();
        return fail("dlopen: " + (message != nullptr ? detail::to_utf8_lossy(message) : std::string("?")));
    }
    void* symbol = ::dlsym(handle, "clap_entry");
    if (symbol == nullptr) return fail("verzia nemá clap_entry");
    return static_cast<const clap_plugin_entry_t*>(symbol);
}

EntryResult load_from_memory(const BuildImage& row) {
    int fd = g_memfd_create("vek-simd", MFD_CLOEXEC | MFD_EXEC);
    // A kernel that does not know MFD_EXEC rejects it; it gets the flag it knows.
    if (fd < 0) fd = g_memfd_create("vek-simd", MFD_CLOEXEC);
    if (fd < 0) return fail("memfd_create");

    std::uint64_t done = 0;
    while (done < row.size) {
        const ssize_t n = ::write(fd, row.image + done, row.size - done);
        if (n <= 0) {
            ::close(fd);
            return fail("memfd write");
        }
        done += static_cast<std::uint64_t>(n);
    }
    return open_descriptor(fd);
}

Result<std::string> cache_dir() {
    if (const char* cache = std::getenv("VEK_SIMD_CACHE")) return std::string(cache);
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] != '\0') {
        return join_path(join_path(xdg, "VEK"), "simd");
    }
    if (const char* home = std::getenv("HOME")) return join_path(join_path(join_path(home, ".cache"), "VEK"), "simd");
    return fail("nie je priečinok cache (LOCALAPPDATA / HOME)");
}

int open_verified_copy(const std::string& path, std::string_view digest, std::uint64_t size) {
    // Anything may sit at the cached name. It is opened without waiting (a FIFO without a
    // writer would block the open for ever) and without following a link (one to /dev/zero
    // would be read until memory runs out), and only a regular file of the build's size is
    // read at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) {
        ::close(fd);
        return -1;
    }
    // One byte of room more than the build: a file that has grown since fstat is refused.
    std::vector<unsigned char> content(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled != size || sha256_hex(content.data(), filled) != digest) {
        ::close(fd);
        return -1;
    }
    return fd;
}

CacheLoadResult load_from_cache(const BuildImage& row) {
    auto cache_error = [](std::string message) {
        return CacheLoadResult{nullptr, CacheFailure::cache, std::move(message)};
    };
    Result<std::string> dir = cache_dir();
    if (!dir.ok()) return cache_error(dir.error());
    const std::string name = std::string(row.digest) + ".so";
    const std::string path = join_path(dir.value(), name);

    int fd = open_verified_copy(path, row.digest, row.size);
    if (fd < 0) {
        if (const int error_number = create_folders(dir.value()); error_number != 0) {
            return cache_error(os_error_text(error_number));
        }
        const std::string write_error = write_fresh_copy(row, dir.value(), name, path);
        // Verified again whatever the write gave: another process may have left a good copy.
        fd = open_verified_copy(path, row.digest, row.size);
        if (fd < 0) return cache_error(write_error.empty() ? "kópia v cache nesedí so SHA-256" : write_error);
    }

    EntryResult entry = open_descriptor(fd);
    if (!entry.ok()) return {nullptr, CacheFailure::load, entry.error()};
    return {entry.value(), CacheFailure::none, {}};
}

namespace test_points {
void use_memfd_create(MemfdCreate create) noexcept {
    g_memfd_create = create != nullptr ? create : system_memfd_create;
}
}  // namespace test_points

}  // namespace kesmor::loader
