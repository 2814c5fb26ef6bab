/*
 * Pairs two callback interfaces with the registry that takes them: a handler is registered with a
 * descriptor or an interval and later removed by its pointer alone.
 */
#pragma once
// The host's run loop on Linux: its main thread calls back for file descriptors and timers.

#include "kesmor/vst3abi/base.h"

namespace kesmor::vst3abi {

using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

class IEventHandler : public FUnknown {
public:
    // The argument lets a handler registered for several descriptors tell which one is meant.
    virtual void onFDIsSet(FileDescriptor fd) = 0;
    static constexpr Uid iid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown {
public:
    // Nothing passed in says which timer fired, so timers that must be told apart need separate
    // handlers.
    virtual void onTimer() = 0;
    static constexpr Uid iid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
    static constexpr Uid iid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

}  // namespace kesmor::vst3abi
