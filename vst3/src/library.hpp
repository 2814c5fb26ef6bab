#pragma once
// The library object: the plug-in entry after a successful init, the module's class list,
// the plug-in factory the host sees, and the helper thread that does the main-thread work of
// instances whose host gave no run loop.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/entry.h"
#include "clap/factory/plugin-factory.h"
#include "kesmor/vst3abi/factory.h"

namespace kesmor::vst3 {

class Component;
class Library;

// One registered audio effect class: a plug-in descriptor with its VST3 class record.
struct ClassRecord {
    vst3abi::Uid cid;     // text order, as hosts see it
    std::string clap_id;  // the descriptor's id, for create_plugin
    std::string name;
    std::string vendor;
    std::string version;
    std::string sub_categories;
};

class PluginFactory final : public vst3abi::IPluginFactory3 {
public:
    explicit PluginFactory(Library& library) noexcept : library_(library) {}

    vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) noexcept override;
    vst3abi::uint32 addRef() noexcept override;
    vst3abi::uint32 release() noexcept override;
    vst3abi::tresult getFactoryInfo(vst3abi::PFactoryInfo* info) noexcept override;
    vst3abi::int32 countClasses() noexcept override;
    vst3abi::tresult getClassInfo(vst3abi::int32 index, vst3abi::PClassInfo* info) noexcept override;
    vst3abi::tresult createInstance(vst3abi::FIDString cid, vst3abi::FIDString iid, void** obj) noexcept override;
    vst3abi::tresult getClassInfo2(vst3abi::int32 index, vst3abi::PClassInfo2* info) noexcept override;
    vst3abi::tresult getClassInfoUnicode(vst3abi::int32 index, vst3abi::PClassInfoW* info) noexcept override;
    vst3abi::tresult setHostContext(vst3abi::FUnknown* context) noexcept override;

private:
    Library& library_;
    std::atomic<vst3abi::uint32> refs_{0};  // the library owns the object; the count is the host's
};

class Library {
public:
    // Calls the entry's init with the module's path; ok() tells whether it returned true.
    Library(const clap_plugin_entry_t* entry, const std::string& module_path);
    // Stops and joins the helper thread, then calls the entry's deinit.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool ok() const noexcept { return initialised_; }
    PluginFactory& factory() noexcept { return factory_; }
    const clap_plugin_factory_t* plugin_factory() const noexcept { return plugin_factory_; }
    const std::vector<ClassRecord>& classes() const noexcept { return classes_; }
    const std::string& vendor() const noexcept { return vendor_; }
    const std::string& url() const noexcept { return url_; }
    const std::string& email() const noexcept { return email_; }

    // [main-thread] at every activation; the first one starts the helper thread.
    void ensure_helper_started();
    // An instance takes part in the helper's work from its initialization to its termination.
    void add_instance(Component* component);
    void remove_instance(Component* component);

    static constexpr int kHelperPeriodMs = 10;

private:
    void read_factories();
    void helper_loop();

    const clap_plugin_entry_t* entry_;
    bool initialised_ = false;
    const clap_plugin_factory_t* plugin_factory_ = nullptr;
    std::vector<ClassRecord> classes_;
    std::string vendor_;
    std::string url_;
    std::string email_;
    PluginFactory factory_{*this};

    std::mutex instances_mutex_;  // guards instances_ and helper_stop_; held by the helper while it works
    std::condition_variable helper_wake_;
    std::vector<Component*> instances_;
    bool helper_stop_ = false;
    std::thread helper_;  // started and joined on the host's main thread
};

}  // namespace kesmor::vst3
